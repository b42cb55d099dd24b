# The Windows build: the same sources over Win32 itself. The parts that build for Windows so far:
# the platform (the system's headers and libraries), the framework's files and time, the window
# framework over USER32 and COMCTL32 (with the resource compiler's library for the framework's
# tests), the driver access library, the log, the driver monitor, the test runner, the
# application (probix.exe, its resources compiled by windres), and the tests, which CTest runs
# under Wine.
enable_language(RC)
add_subdirectory(platform)
add_subdirectory(framework/files)
if(PROBIX_GUI)
  if(PROBIX_TESTS)
    add_subdirectory(framework/rc)
  endif()
  add_subdirectory(framework/windows)
endif()
add_subdirectory(driver)
add_subdirectory(log)
add_subdirectory(monitor)
add_subdirectory(runner)
add_subdirectory(cli)
add_subdirectory(qrngd)
add_subdirectory(ui)
add_subdirectory(dist/windows)
if(PROBIX_TESTS)
  add_subdirectory(tests)
  add_subdirectory(bench/windows)
endif()
