# Golden images of the painting tests: references in the source tree, every
# rendered image written to the build folder for review.
target_compile_definitions(${_target} PRIVATE
  TREEVIEW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/treeview/golden"
  TREEVIEW_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/treeview/rendered")
