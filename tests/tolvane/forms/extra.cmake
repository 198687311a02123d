# Golden images of the converter's window; keys and clicks as Qt input events.
target_compile_definitions(${_target} PRIVATE
  TOLVANE_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/tolvane/forms/golden"
  TOLVANE_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/tolvane/rendered")
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${_target} PRIVATE Qt6::Test)
