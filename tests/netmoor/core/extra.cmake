# The Free Pascal cross-check compiles its oracle from the source folder.
target_compile_definitions(netmoor_tests PRIVATE
  KESTREL_FILER_ORACLE_PAS="${CMAKE_SOURCE_DIR}/tests/netmoor/core/filer_oracle.pas")
