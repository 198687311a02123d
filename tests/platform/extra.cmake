# The library loaded by the dynamic-loading tests, built as libPlatformTestLib.so
# beside platform_tests so that the program-folder lookup finds it.
add_library(platform_testlib MODULE ${CMAKE_SOURCE_DIR}/tests/platform/testlib/testlib.cpp)
set_target_properties(platform_testlib PROPERTIES
  PREFIX "lib"
  OUTPUT_NAME "PlatformTestLib"
  LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:platform_tests>")
add_dependencies(platform_tests platform_testlib)
