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
