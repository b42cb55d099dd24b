# Checks that a binary exports exactly the entry points of the "Arch.Spec 1.0" interface, each
# under its version node, and nothing else. Run as a script (driver/CMakeLists.txt passes the
# names from its one list):
#   cmake -DNM=/usr/bin/nm -DFILE=path/to/binary -DNAMES=QrnA,QrnB -DNODE=ARCH_SPEC_1.0 \
#         -P CheckExports.cmake
# Fails (and lists the difference) when a name is missing, unversioned or extra. Data of a
# sanitizer run-time, which sanitizer builds copy into executables, does not count.
if(NOT FILE OR NOT NM OR NOT NAMES OR NOT NODE)
  message(FATAL_ERROR
    "usage: cmake -DNM=<nm> -DFILE=<binary> -DNAMES=<a,b,...> -DNODE=<node> -P CheckExports.cmake")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${FILE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${FILE}: ${err}")
endif()

string(REPLACE "," ";" expected "${NAMES}")
string(REPLACE "." "\\." node_pattern "${NODE}")
set(exported "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # The version node itself shows as an absolute symbol named after the interface.
    if(type STREQUAL "A" AND name MATCHES "^${node_pattern}(@@${node_pattern})?$")
      continue()
    endif()
    # Sanitizer builds copy the sanitizer run-time's data into the executable; those are imports.
    if(name MATCHES "^__(asan|lsan|tsan|ubsan|msan|sanitizer)_")
      continue()
    endif()
    list(APPEND exported "${name}")
  endif()
endforeach()

set(wanted "")
foreach(name IN LISTS expected)
  list(APPEND wanted "${name}@@${NODE}")
endforeach()
list(SORT exported)
list(SORT wanted)
if(NOT exported STREQUAL wanted)
  message(FATAL_ERROR "${FILE} exports\n  ${exported}\nexpected exactly\n  ${wanted}")
endif()
message(STATUS "${FILE} exports exactly the entry points")
