# The host harness loads the built libQuillon.so by its path.
add_dependencies(quillon_api_tests Quillon)
target_compile_definitions(quillon_api_tests PRIVATE QUILLON_LIBRARY_PATH="$<TARGET_FILE:Quillon>")

# A host that leaves with a library loaded; the exit test runs it for each of
# the three libraries.
add_executable(library_exit_host ${CMAKE_SOURCE_DIR}/tests/quillon/api/exit_host/main.cpp)
target_include_directories(library_exit_host PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(library_exit_host PRIVATE ${DEVSIM} platform)
add_dependencies(library_exit_host Quillon Ostrel Netmoor)
target_compile_definitions(library_exit_host PRIVATE
  QUILLON_LIBRARY_PATH="$<TARGET_FILE:Quillon>"
  OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>"
  NETMOOR_LIBRARY_PATH="$<TARGET_FILE:Netmoor>")
add_dependencies(quillon_api_tests library_exit_host)
target_compile_definitions(quillon_api_tests PRIVATE LIBRARY_EXIT_HOST="$<TARGET_FILE:library_exit_host>")
