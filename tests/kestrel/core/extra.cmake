# The binding tests load the fake libraries' variants and the real ones
# by their paths, and start the program; the panel simulator plays the panel.
include(${CMAKE_SOURCE_DIR}/tests/kestrel/fakes/fakes.cmake)
add_dependencies(${_target} Ostrel Quillon ${KESTREL_FAKE_OSTRELS} ${KESTREL_FAKE_QUILLONS})
target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(${_target} PRIVATE ${DEVSIM})
target_compile_definitions(${_target} PRIVATE
  OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>"
  QUILLON_LIBRARY_PATH="$<TARGET_FILE:Quillon>"
  FAKE_OSTREL_DIR="${CMAKE_BINARY_DIR}/tests/kestrel/fakes")
if(TARGET kestrel)
  # The program's own files are tested through the binary, run from a program folder of the test's own.
  add_dependencies(${_target} kestrel Netmoor)
  target_compile_definitions(${_target} PRIVATE
    KESTREL_PROGRAM="$<TARGET_FILE:kestrel>" NETMOOR_LIBRARY_PATH="$<TARGET_FILE:Netmoor>")
  add_test(NAME kestrel_program_starts_and_exits COMMAND kestrel --start-only)
  set_tests_properties(kestrel_program_starts_and_exits PROPERTIES
    LABELS kestrel TIMEOUT 60 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # Without a display, or with one that does not open, the program says so and
  # ends with 1 (the window system would abort it).
  kestrel_display_tests(kestrel kestrel_program kestrel)
  kestrel_label_target(kestrel kestrel)
endif()
# The data module's tests read the stamped test object's block.
add_dependencies(${_target} version_stamped)
# The update manager's device test scans a keypad simulator on a pty.
target_link_libraries(${_target} PRIVATE devsim)
# ... and updates the keypad simulator of the update library's tests with a file of its products.
target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${_target} PRIVATE products)
