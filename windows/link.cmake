# Windows-only additions to the targets of src/: the libraries the Windows
# layer calls, and the executable's icon and manifest.
target_link_libraries(tavlib PUBLIC CURL::libcurl winhttp crypt32 bcrypt ws2_32 mswsock)
target_link_libraries(platform PUBLIC iphlpapi shell32 user32 ole32)
target_sources(quellin PRIVATE ${PROJECT_SOURCE_DIR}/windows/quellin.rc ${PROJECT_SOURCE_DIR}/windows/binary_mode.cc)
# POSIX names used by the shared sources, mapped onto the MinGW runtime.
target_include_directories(tavlib SYSTEM PUBLIC ${PROJECT_SOURCE_DIR}/windows/compat)
target_compile_options(tavlib PUBLIC
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/windows/compat/posix_compat.h>")
# The test helper that closes the tray window or chooses its exit item.
add_executable(tray_control ${PROJECT_SOURCE_DIR}/windows/tray_control.cc)
target_link_options(tray_control PRIVATE -municode)
target_link_libraries(tray_control PRIVATE user32 shell32)
