# Golden images of the dialogs (the tree control's comparison): references in
# the source tree, every rendered image written to the build folder.
target_compile_definitions(${_target} PRIVATE
  TREEVIEW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/kestrel/windows/golden"
  TREEVIEW_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/kestrel/rendered")
# Keys and clicks reach the dialogs as Qt input events (QTest).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${_target} PRIVATE Qt6::Test)
# The About box and the start read the stamped test object's block.
add_dependencies(${_target} version_stamped)
