# The host harness loads the built libNetmoor.so by its path.
add_dependencies(netmoor_stack_tests Netmoor)
target_compile_definitions(netmoor_stack_tests PRIVATE NETMOOR_LIBRARY_PATH="$<TARGET_FILE:Netmoor>")
