# The update over the IP connection, direct and through a TURN relay (suite IPUpdate), is an acceptance test of
# the connection as well: it carries the label firmware too. The discovered
# names exist only when ctest runs, so a script included after them relabels.
set(_ip_labels "${CMAKE_CURRENT_BINARY_DIR}/products_tests_ip_labels.cmake")
file(WRITE "${_ip_labels}" [=[
foreach(_t IN LISTS products_tests_TESTS)
  if(_t MATCHES "IPUpdate")
    set_tests_properties("${_t}" PROPERTIES LABELS "products;firmware")
  endif()
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_ip_labels}")
