# The command line as a process.
if(TARGET tolvane)
  add_test(NAME tolvane_command_line COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tolvane/cli_test.sh $<TARGET_FILE:tolvane>)
  set_tests_properties(tolvane_command_line PROPERTIES LABELS tolvane TIMEOUT ${KESTREL_TEST_TIMEOUT})
endif()
