# The command line as a process.
if(TARGET tolvane)
  add_test(NAME tolvane_command_line COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tolvane/cli_test.sh $<TARGET_FILE:tolvane>)
  set_tests_properties(tolvane_command_line PROPERTIES LABELS tolvane TIMEOUT ${KESTREL_TEST_TIMEOUT})
  # The window without a display, or with one that does not open: the program
  # says so and ends with 1.
  kestrel_display_tests(tolvane tolvane_window tolvane)
  kestrel_label_target(tolvane tolvane)
endif()
# The update library, loaded by its path as a host does, matches converted files.
if(_target STREQUAL "tolvane_tests")
  target_compile_definitions(${_target} PRIVATE OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>")
  add_dependencies(${_target} Ostrel)
endif()
# The program binary, started by the command-line table with an argument vector.
if(_target STREQUAL "tolvane_tests" AND TARGET tolvane)
  target_compile_definitions(${_target} PRIVATE TOLVANE_PROGRAM="$<TARGET_FILE:tolvane>")
  add_dependencies(${_target} tolvane)
endif()
