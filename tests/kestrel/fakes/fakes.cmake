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
  FakeOstrelSetProductCode FakeOstrelSetModuleList FakeOstrelSetKeepSecondProcessor FakeOstrelMatchByContent)

# One fake library `name` from `source`: its version script exports the names
# of the list `names` but those given after the source, and the list `controls`.
function(kestrel_fake_library name source names controls)
  set(_names ${${names}})
  if(ARGN)
    list(REMOVE_ITEM _names ${ARGN})
  endif()
  set(_map "{\n  global:\n")
  foreach(_n IN LISTS _names ${controls})
    string(APPEND _map "    ${_n};\n")
  endforeach()
  string(APPEND _map "  local:\n    *;\n};\n")
  set(_mapfile ${CMAKE_BINARY_DIR}/tests/kestrel/fakes/${name}.map)
  file(WRITE ${_mapfile} "${_map}")
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/tests/kestrel/fakes/${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/kestrel/fakes
    CXX_VISIBILITY_PRESET hidden
    LINK_DEPENDS ${_mapfile})
  target_link_options(${name} PRIVATE -Wl,--version-script=${_mapfile} -Wl,-z,defs)
endfunction()

set(KESTREL_FAKE_OSTRELS)
function(kestrel_fake_ostrel name)
  kestrel_fake_library(${name} fakeostrel.cpp _ostrel_names _fake_controls ${ARGN})
  target_link_libraries(${name} PRIVATE ostrel_records platform)
  set(KESTREL_FAKE_OSTRELS ${KESTREL_FAKE_OSTRELS} ${name} PARENT_SCOPE)
endfunction()

kestrel_fake_ostrel(FakeOstrel)
kestrel_fake_ostrel(FakeOstrelNoLocate UpdateLocateIPModules)
kestrel_fake_ostrel(FakeOstrelNoMerge MergeCUFCSK MergeCUFCSKex UpdateProgOnLanguageResult)
# Two names whose lookup order differs from the interface's order.
kestrel_fake_ostrel(FakeOstrelNoProgress UpdateGetScanProgress UpdateGPRSModuleCallBackRequest)
kestrel_fake_ostrel(FakeOstrelNoKeepAlive UpdateEnableKeepAlive UpdateQuillonPassingDataReceived)

# The fake panel communication library, built the same way: its exports are
# the names the program binds (from the binding's own list) but the omitted
# ones, and its test controls.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kestrel/core/quillonreference.h)
file(READ ${CMAKE_SOURCE_DIR}/kestrel/core/quillonreference.h _quillon_header)
string(REGEX MATCHALL "\n  X\\(Quillon_[A-Za-z_0-9]+\\)" _quillon_lines "${_quillon_header}")
set(_quillon_names)
foreach(_line IN LISTS _quillon_lines)
  string(REGEX REPLACE ".*X\\((Quillon_[A-Za-z_0-9]+)\\)" "\\1" _line "${_line}")
  list(APPEND _quillon_names ${_line})
endforeach()
set(_fake_quillon_controls FakeQuillonCounter FakeQuillonCallLog FakeQuillonClearLog FakeQuillonSetResult
  FakeQuillonScript FakeQuillonWaitDelivered FakeQuillonDelivered FakeQuillonHandled FakeQuillonPost
  FakeQuillonSetText FakeQuillonLastParams)

set(KESTREL_FAKE_QUILLONS)
function(kestrel_fake_quillon name)
  kestrel_fake_library(${name} fakequillon.cpp _quillon_names _fake_quillon_controls ${ARGN})
  target_link_libraries(${name} PRIVATE quillon_core platform)
  set(KESTREL_FAKE_QUILLONS ${KESTREL_FAKE_QUILLONS} ${name} PARENT_SCOPE)
endfunction()

kestrel_fake_quillon(FakeQuillon)
# Without the hang-up and the record read-back.
kestrel_fake_quillon(FakeQuillonNoHangUp Quillon_HangUp Quillon_GetTransferedRecords)
# Without the parameter hand-over.
kestrel_fake_quillon(FakeQuillonNoParams Quillon_SetConnectionParams)
