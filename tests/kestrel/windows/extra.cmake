# Golden images of the dialogs (the tree control's comparison): references in
# the source tree, every rendered image written to the build folder.
target_compile_definitions(${_target} PRIVATE
  TREEVIEW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/kestrel/windows/golden"
  TREEVIEW_RENDER_DIR="${CMAKE_BINARY_DIR}/tests/kestrel/rendered")
# Keys and clicks reach the dialogs as Qt input events (QTest).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${_target} PRIVATE Qt6::Test)
# The About box and the start read the stamped test object's block.
add_dependencies(${_target} version_stamped)
# The main window's tests copy the fake libraries into a folder of their own.
add_dependencies(${_target} FakeOstrel FakeQuillon)
target_compile_definitions(${_target} PRIVATE FAKE_OSTREL_DIR="${CMAKE_BINARY_DIR}/tests/kestrel/fakes")
# The keypad simulator for trying the program without hardware (scripts/try-keypad.sh).
add_executable(keypad_sim ${CMAKE_SOURCE_DIR}/tests/kestrel/tools/keypad_sim.cpp)
target_include_directories(keypad_sim PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(keypad_sim PRIVATE devsim products)
set_target_properties(keypad_sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The README's commands, run offscreen on the built program: the window
# appears and closes; with the simulator its COM port is in the program's list,
# and the program connects, scans the keypad and updates it.
add_test(NAME kestrel_run_script COMMAND ${CMAKE_SOURCE_DIR}/scripts/run.sh --check)
add_test(NAME kestrel_try_keypad_script COMMAND ${CMAKE_SOURCE_DIR}/scripts/try-keypad.sh --check)
set_tests_properties(kestrel_run_script kestrel_try_keypad_script PROPERTIES
  LABELS kestrel TIMEOUT 60
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTREL_NO_BUILD=1;BUILD_DIR=${CMAKE_BINARY_DIR}")
# The keypad's check also scans it and transfers an update file to it.
set_tests_properties(kestrel_try_keypad_script PROPERTIES TIMEOUT 120)
# ... and on a keypad that spoils every block reply the failure's result is reported.
add_test(NAME kestrel_try_spoilt_keypad_script COMMAND ${CMAKE_SOURCE_DIR}/scripts/try-keypad.sh --check-failure)
set_tests_properties(kestrel_try_spoilt_keypad_script PROPERTIES
  LABELS kestrel TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTREL_NO_BUILD=1;BUILD_DIR=${CMAKE_BINARY_DIR};KEYPAD_COM=6")
# Both write the keypad's update file into the program's "CUF" folder.
set_tests_properties(kestrel_try_keypad_script kestrel_try_spoilt_keypad_script PROPERTIES RESOURCE_LOCK keypad_cuf_folder)
add_dependencies(${_target} keypad_sim kestrel)
# The main window over the real update library and the keypad simulator on a pty.
add_dependencies(${_target} Ostrel Quillon)
target_compile_definitions(${_target} PRIVATE OSTREL_LIBRARY_PATH="$<TARGET_FILE:Ostrel>")
# ... and the panel library, and the keypad simulator of the update library's tests.
target_link_libraries(${_target} PRIVATE products)
target_compile_definitions(${_target} PRIVATE QUILLON_LIBRARY_PATH="$<TARGET_FILE:Quillon>")
# The call-back's road through the real libraries, copied into a program folder of the test's own.
add_dependencies(${_target} Ostrel Quillon Netmoor)
target_compile_definitions(${_target} PRIVATE
  REAL_OSTREL_PATH="$<TARGET_FILE:Ostrel>"
  REAL_QUILLON_PATH="$<TARGET_FILE:Quillon>"
  REAL_NETMOOR_PATH="$<TARGET_FILE:Netmoor>")
