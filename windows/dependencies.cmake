# Windows dependencies of the cross build, standing in for the find_package
# results of the Linux build under the same target names:
#   Boost::headers, nlohmann_json::nlohmann_json  header-only, from the host's
#       Debian packages through a folder of links, so that the compiler sees
#       those headers and never the host's C library headers next to them;
#   SQLite::SQLite3         the amalgamation made from Debian's sqlite3 source;
#   PkgConfig::XLSXWRITER   libxlsxwriter from its Debian source, on MinGW zlib;
#   simdjson::simdjson      simdjson's single-file build from its Debian source;
#   JPEG::JPEG              libjpeg-turbo's static library from its Debian source,
#       for the viewer's thumbnails.
set(QUELLIN_THIRD_PARTY_CACHE "${PROJECT_SOURCE_DIR}/third_party_cache"
    CACHE PATH "Unpacked Debian source packages (scripts/install-windows-deps.sh)")

function(quellin_debian_source out name)
  file(GLOB found LIST_DIRECTORIES true "${QUELLIN_THIRD_PARTY_CACHE}/${name}-[0-9]*")
  list(FILTER found EXCLUDE REGEX "\\.(tar|dsc|asc|gz|xz)")
  if(NOT found)
    message(FATAL_ERROR "Debian source of ${name} missing in ${QUELLIN_THIRD_PARTY_CACHE}: run scripts/install-windows-deps.sh")
  endif()
  list(GET found 0 dir)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Header-only libraries: links to exactly their folders.
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(dir boost nlohmann)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} missing: install libboost-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${host_headers}/${dir}" SYMBOLIC)
endforeach()
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")
# Asio on Windows: sockets, and the Windows 7 API level for its completion ports.
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
# System error texts (Asio's included) from FormatMessageW as UTF-8, like every
# other text of the program, not in the ANSI code page.
set_property(TARGET Boost::headers PROPERTY INTERFACE_COMPILE_DEFINITIONS BOOST_SYSTEM_USE_UTF8)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")

# SQLite: the amalgamation is generated once per build folder with the host's
# compiler and tclsh, exactly as Debian's package does before compiling.
quellin_debian_source(sqlite_src sqlite3)
set(sqlite_gen "${CMAKE_BINARY_DIR}/sqlite-amalgamation")
if(NOT EXISTS "${sqlite_gen}/sqlite3.c")
  message(STATUS "Generating the SQLite amalgamation from ${sqlite_src}")
  file(MAKE_DIRECTORY "${sqlite_gen}")
  execute_process(COMMAND env -u CC -u CFLAGS "${sqlite_src}/configure" --disable-tcl --disable-readline
                  WORKING_DIRECTORY "${sqlite_gen}" OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sqlite configure failed: ${err}")
  endif()
  execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY "${sqlite_gen}" OUTPUT_QUIET ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making sqlite3.c failed: ${err}")
  endif()
endif()
add_library(quellin_sqlite3 STATIC "${sqlite_gen}/sqlite3.c")
target_include_directories(quellin_sqlite3 SYSTEM PUBLIC "${sqlite_gen}")
target_compile_definitions(quellin_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_ENABLE_COLUMN_METADATA
                           SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(quellin_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS quellin_sqlite3)

# libxlsxwriter with its bundled minizip, tmpfileplus and md5.
quellin_debian_source(xlsx_src libxlsxwriter)
# The static archive, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
file(GLOB xlsx_files "${xlsx_src}/src/*.c")
add_library(quellin_xlsxwriter STATIC ${xlsx_files}
            "${xlsx_src}/third_party/minizip/ioapi.c" "${xlsx_src}/third_party/minizip/zip.c"
            "${xlsx_src}/third_party/tmpfileplus/tmpfileplus.c" "${xlsx_src}/third_party/md5/md5.c")
target_include_directories(quellin_xlsxwriter SYSTEM PUBLIC "${xlsx_src}/include")
target_compile_definitions(quellin_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT USE_FILE32API)
target_compile_options(quellin_xlsxwriter PRIVATE -w)
target_link_libraries(quellin_xlsxwriter PUBLIC ZLIB::ZLIB quellin_utf8_file_names)
# Its narrow file calls (fopen, _open, stat) take our UTF-8 names through the
# wide forms of windows/utf8_file_names.c.
target_compile_options(quellin_xlsxwriter PRIVATE
  "SHELL:-include ${PROJECT_SOURCE_DIR}/windows/compat/utf8_file_names.h")
add_library(quellin_utf8_file_names STATIC "${PROJECT_SOURCE_DIR}/windows/utf8_file_names.c")
add_library(PkgConfig::XLSXWRITER ALIAS quellin_xlsxwriter)

# simdjson: the single-file library its release ships.
quellin_debian_source(simdjson_src simdjson)
add_library(quellin_simdjson STATIC "${simdjson_src}/singleheader/simdjson.cpp")
target_include_directories(quellin_simdjson SYSTEM PUBLIC "${simdjson_src}/singleheader")
target_compile_options(quellin_simdjson PRIVATE -w)
add_library(simdjson::simdjson ALIAS quellin_simdjson)

# libjpeg-turbo: configured and built once per build folder with the same
# toolchain, as its own project (its build does not nest in another).
# Without NASM the SIMD parts are left out; the scaled decode does the saving.
quellin_debian_source(jpeg_src libjpeg-turbo)
set(jpeg_build "${CMAKE_BINARY_DIR}/libjpeg-turbo")
if(NOT EXISTS "${jpeg_build}/libjpeg.a")
  message(STATUS "Building libjpeg-turbo from ${jpeg_src}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${jpeg_src}" -B "${jpeg_build}" -G "${CMAKE_GENERATOR}"
                          "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" -DCMAKE_BUILD_TYPE=Release
                          -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
                          -DWITH_JAVA=OFF -DREQUIRE_SIMD=OFF "-DCMAKE_INSTALL_PREFIX=${jpeg_build}/install"
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "libjpeg-turbo configure failed: ${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${jpeg_build}" --target jpeg-static
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${jpeg_build}/libjpeg.a")
    message(FATAL_ERROR "libjpeg-turbo build failed: ${err}")
  endif()
endif()
add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION "${jpeg_build}/libjpeg.a"
                      INTERFACE_INCLUDE_DIRECTORIES "${jpeg_src};${jpeg_build}")
