# Golden images of the painting tests: references in the source tree, every
# rendered image written to the build folder for review.
target_compile_definitions(${_target} PRIVATE
  TREEVIEW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/treeview/golden"
  TREEVIEW_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/treeview/rendered")
# The tests of the tree on a form drive it with Qt's own input helpers.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${_target} PRIVATE Qt6::Test)
