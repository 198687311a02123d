# The host harness loads the built libOstrel.so by its path.
add_dependencies(api_tests Ostrel)
target_compile_definitions(api_tests PRIVATE OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>")
