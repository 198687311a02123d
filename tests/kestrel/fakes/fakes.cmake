# The fake update library, built once per variant: each variant's version
# script exports the update library's names but the omitted ones, and the
# test controls. The exported names come from the library's own version script.
file(STRINGS ${CMAKE_SOURCE_DIR}/ostrel/api/ostrel.map _ostrel_map_lines REGEX "^ +[A-Za-z_0-9]+;$")
set(_ostrel_names)
foreach(_line IN LISTS _ostrel_map_lines)
  string(STRIP "${_line}" _line)
  string(REPLACE ";" "" _line "${_line}")
  list(APPEND _ostrel_names ${_line})
endforeach()
set(_fake_controls FakeOstrelCounter FakeOstrelCallLog FakeOstrelClearLog FakeOstrelSetResult FakeOstrelScript
  FakeOstrelWaitDelivered FakeOstrelDelivered FakeOstrelHandled FakeOstrelSetScan FakeOstrelSetLists
  FakeOstrelSetProductCode)

set(KESTREL_FAKE_OSTRELS)
function(kestrel_fake_ostrel name)
  set(_names ${_ostrel_names})
  if(ARGN)
    list(REMOVE_ITEM _names ${ARGN})
  endif()
  set(_map "{\n  global:\n")
  foreach(_n IN LISTS _names _fake_controls)
    string(APPEND _map "    ${_n};\n")
  endforeach()
  string(APPEND _map "  local:\n    *;\n};\n")
  set(_mapfile ${CMAKE_BINARY_DIR}/tests/kestrel/fakes/${name}.map)
  file(WRITE ${_mapfile} "${_map}")
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/tests/kestrel/fakes/fakeostrel.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ostrel_records platform)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/kestrel/fakes
    CXX_VISIBILITY_PRESET hidden
    LINK_DEPENDS ${_mapfile})
  target_link_options(${name} PRIVATE -Wl,--version-script=${_mapfile} -Wl,-z,defs)
  set(KESTREL_FAKE_OSTRELS ${KESTREL_FAKE_OSTRELS} ${name} PARENT_SCOPE)
endfunction()

kestrel_fake_ostrel(FakeOstrel)
kestrel_fake_ostrel(FakeOstrelNoLocate UpdateLocateIPModules)
kestrel_fake_ostrel(FakeOstrelNoMerge MergeCUFCSK MergeCUFCSKex UpdateProgOnLanguageResult)
# Two names whose lookup order differs from the interface's order.
kestrel_fake_ostrel(FakeOstrelNoProgress UpdateGetScanProgress UpdateGPRSModuleCallBackRequest)
kestrel_fake_ostrel(FakeOstrelNoKeepAlive UpdateEnableKeepAlive UpdateQuillonPassingDataReceived)
