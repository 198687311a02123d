# The host harness loads the built libQuillon.so by its path.
add_dependencies(quillon_api_tests Quillon)
target_compile_definitions(quillon_api_tests PRIVATE QUILLON_LIBRARY_PATH="$<TARGET_FILE:Quillon>")
