# Checks that no shipped binary holds test code: lists the symbols of each file (nm -C) and fails,
# naming every offending symbol, when one belongs to a namespace of test support. Run as a script:
#   cmake -DNM=/usr/bin/nm "-DFILES=bin/probix;lib/libqrn.so" -P NoTestSymbols.cmake
if(NOT NM OR NOT FILES)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DFILES=<binary;...> -P NoTestSymbols.cmake")
endif()

# The namespaces of test support: the tree's own (test_support, and the older names fwtest,
# files_testing, test_files, qrngd_test, win32::testing, qrn::testing) and GoogleTest's testing.
# A name counts only as a whole namespace: files_testing:: is not testing::, and foo::testing::
# is none of these.
set(test_namespace
    "[^A-Za-z0-9_:]((win32|qrn)::)?(test_support|fwtest|files_testing|test_files|qrngd_test|testing)::")

set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file}
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}: ${err}")
  endif()
  # Semicolons would split the lines as a list; none is part of a namespace name.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(count 0)
  foreach(line IN LISTS lines)
    if(" ${line}" MATCHES "${test_namespace}")
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
      string(APPEND found "\n  ${file}: ${symbol}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  message(STATUS "${file}: ${count} symbols of test support")
endforeach()
if(found)
  message(FATAL_ERROR "shipped binaries hold symbols of test support:${found}")
endif()
