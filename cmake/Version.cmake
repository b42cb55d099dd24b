# probix_version: an interface target whose header "probix/version.h" gives PROBIX_VERSION, the
# project's one version number, to every program that prints it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version/version.h.in
  ${CMAKE_BINARY_DIR}/generated/probix/version.h @ONLY)
add_library(probix_version INTERFACE)
target_include_directories(probix_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
