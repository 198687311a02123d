# A small shared object stamped 2016.4.0.7, read by the version tests from
# its file without being loaded.
add_library(version_stamped SHARED ${CMAKE_SOURCE_DIR}/tests/kestrel/common/stamped/stamped.cpp)
set_target_properties(version_stamped PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kestrel_version_stamp(version_stamped VERSION 2016.4.0.7 DESCRIPTION "Stamped test object" TYPE DLL
                      NAME libversion_stamped.so)
add_dependencies(${_target} version_stamped Ostrel Netmoor Quillon)
