# probix_add_test(NAME LABEL unit|gui|integration SOURCES ... LIBS ... [ENV VAR=VALUE ...])
# One GoogleTest binary, its cases discovered by CTest under the given label. GUI tests run on
# Qt's offscreen platform.
function(probix_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()
