# Stand-ins for the network library loaded by the library-binding tests, built
# beside firmware_tests as libCnTestLib.so (all manager functions) and
# libCnTestLibPartial.so (without cn_manager_event).
foreach(_variant CnTestLib CnTestLibPartial)
  add_library(${_variant} MODULE ${CMAKE_SOURCE_DIR}/tests/ostrel/firmware/cnlib/cnlib.cpp)
  target_include_directories(${_variant} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${_variant} PROPERTIES
    PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:firmware_tests>")
  add_dependencies(firmware_tests ${_variant})
endforeach()
target_compile_definitions(CnTestLibPartial PRIVATE CNTEST_WITHOUT_EVENT)

# The update-container and Intel HEX tests (suites named Cuf* and Hex*) carry
# the label cuf as well, the source-format readers (Formats*) the label formats. The discovered test names exist only when ctest runs,
# so a script that ctest includes after the discovered tests relabels them.
set(_cuf_labels "${CMAKE_CURRENT_BINARY_DIR}/firmware_tests_cuf_labels.cmake")
file(WRITE "${_cuf_labels}" [=[
foreach(_t IN LISTS firmware_tests_TESTS)
  if(_t MATCHES "^(Cuf|Hex)")
    set_tests_properties("${_t}" PROPERTIES LABELS "firmware;cuf")
  elseif(_t MATCHES "^Formats")
    set_tests_properties("${_t}" PROPERTIES LABELS "firmware;formats")
  endif()
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_cuf_labels}")
