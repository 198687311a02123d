# Golden images of the kit's controls on a form; mouse input as Qt events.
target_compile_definitions(${_target} PRIVATE
  UIKIT_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/uikit/golden"
  UIKIT_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/uikit/rendered")
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${_target} PRIVATE Qt6::Test)
