# The binding tests load the fake update library's variants and the real one
# by their paths, and start the program.
include(${CMAKE_SOURCE_DIR}/tests/kestrel/fakes/fakes.cmake)
add_dependencies(${_target} Ostrel ${KESTREL_FAKE_OSTRELS})
target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(${_target} PRIVATE
  OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>"
  FAKE_OSTREL_DIR="${CMAKE_BINARY_DIR}/tests/kestrel/fakes")
if(TARGET kestrel)
  add_test(NAME kestrel_program_starts_and_exits COMMAND kestrel)
  set_tests_properties(kestrel_program_starts_and_exits PROPERTIES
    LABELS kestrel TIMEOUT 60 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
# The update manager's device test scans a keypad simulator on a pty.
target_link_libraries(${_target} PRIVATE devsim)
# ... and updates the keypad simulator of the update library's tests with a file of its products.
target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${_target} PRIVATE products)
