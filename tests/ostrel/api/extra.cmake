# The host harness loads the built libOstrel.so by its path.
add_dependencies(api_tests Ostrel)
target_compile_definitions(api_tests PRIVATE OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>")
# The network route loads the built libNetmoor.so (beside libOstrel.so).
add_dependencies(api_tests Netmoor)
target_compile_definitions(api_tests PRIVATE NETMOOR_LIBRARY_PATH="$<TARGET_FILE:Netmoor>")
