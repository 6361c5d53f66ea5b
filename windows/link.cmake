# Windows-only additions to the targets of src/: the libraries the Windows
# layer calls, and the executable's icon and manifest.
target_link_libraries(platform PUBLIC bcrypt winhttp crypt32 iphlpapi shell32 user32 ole32 ws2_32 mswsock)
target_sources(quellin PRIVATE ${PROJECT_SOURCE_DIR}/windows/quellin.rc ${PROJECT_SOURCE_DIR}/windows/binary_mode.cc)
# The test helper that closes the tray window or chooses its exit item.
add_executable(tray_control ${PROJECT_SOURCE_DIR}/windows/tray_control.cc)
target_link_options(tray_control PRIVATE -municode)
target_link_libraries(tray_control PRIVATE user32 shell32)
# Tests of the Windows file, socket and update calls, run under Wine by
# scripts/test-windows.sh: the test files that build for both systems, with
# GoogleTest compiled from Debian's source package of it.
set(QUELLIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
if(EXISTS "${QUELLIN_GTEST_SOURCE}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QUELLIN_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  add_executable(windows_test
    ${PROJECT_SOURCE_DIR}/tests/platform/files_test.cc
    ${PROJECT_SOURCE_DIR}/tests/platform/local_time_test.cc
    ${PROJECT_SOURCE_DIR}/tests/platform/narrow_file_test.cc
    ${PROJECT_SOURCE_DIR}/tests/service/jobs/install_program_test.cc
    ${PROJECT_SOURCE_DIR}/tests/platform/listen_options_win_test.cc
    ${PROJECT_SOURCE_DIR}/tests/platform/open_file_win_test.cc)
  target_include_directories(windows_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(windows_test PRIVATE service gtest_main)
endif()
