# probix_add_test(NAME LABEL unit|gui|integration|kernel|scripted [SERIAL] SOURCES ... LIBS ...
#                 [ENV VAR=VALUE ...])
# One GoogleTest binary, its cases discovered by CTest under the given label (SERIAL: each case runs
# alone, not beside other tests). GUI tests run on Qt's offscreen platform. Every case starts
# with QRNG_DEVICE_DIR naming a folder of this build tree that holds no device, so that a daemon
# serving the user's default device directory is never found by a test that expects none; a test
# that wants a device points it elsewhere.
function(probix_add_test name)
  cmake_parse_arguments(T "SERIAL" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  # The cases' properties are fixed when the binary is linked and its cases discovered: a change
  # to this file links the test binaries again.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  # A Windows test binary is listed when CTest runs, under Wine in the run's own prefix, rather than
  # when it is built.
  if(PROBIX_WINDOWS)
    set(discovery_mode PRE_TEST)
  else()
    set(discovery_mode POST_BUILD)
  endif()
  # The scripted kernel driver serves one test process at a time: its cases never run together.
  set(lock "")
  if(T_LABEL STREQUAL scripted)
    set(lock RESOURCE_LOCK qrngscript)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE ${discovery_mode}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${env}" TIMEOUT 120 RUN_SERIAL ${T_SERIAL} ${lock}
      ENVIRONMENT_MODIFICATION QRNG_DEVICE_DIR=set:${CMAKE_BINARY_DIR}/no-device)
endfunction()

# The variables through which the project's programs and test doubles are steered (the device
# folder, the platform's switches, the hardware generator's place, the helpers' report files).
# The suite must not take them from whoever runs it: CTest drops them from its own environment
# before it starts a test, so a test sees one only when it sets it itself (ENVIRONMENT,
# ENVIRONMENT_MODIFICATION or in its code). tests/environment checks the list against the sources.
set(PROBIX_TEST_CLEARED_ENVIRONMENT
    QRNG_DEVICE_DIR QRNGD_HWRNG_ROOT
    WIN32_OS_VERSION WIN32_COMCTL32 WIN32_CREATETHREAD WIN32_CREATEEVENT WINDIR
    PROBIX_HELPVIEW_REPORT PROBIX_NOTEPAD_REPORT RECORDER_DIR RECORDER_EXIT)
set(_clear "# Written by cmake/Testing.cmake: the project's variables, dropped before any test.\n")
foreach(variable ${PROBIX_TEST_CLEARED_ENVIRONMENT})
  string(APPEND _clear "unset(ENV{${variable}})\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ClearedTestEnvironment.cmake CONTENT "${_clear}" @ONLY)
# Included by CTest ahead of every test of the tree (the top folder's test files come first).
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/ClearedTestEnvironment.cmake)
