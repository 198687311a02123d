# The session tests drive the built libNetmoor.so by its path.
add_dependencies(netmoor_pids_tests Netmoor)
target_compile_definitions(netmoor_pids_tests PRIVATE NETMOOR_LIBRARY_PATH="$<TARGET_FILE:Netmoor>")
