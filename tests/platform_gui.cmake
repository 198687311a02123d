add_subdirectory(${CMAKE_SOURCE_DIR}/tests/platform/gui ${CMAKE_BINARY_DIR}/tests/platform/gui)
