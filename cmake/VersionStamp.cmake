# Version blocks: kestrel_version_stamp(<target> VERSION a.b.c.d DESCRIPTION <text>
# [TYPE APP|DLL] [NAME <original file name>]) writes the target's version block
# into its ".kestrel_version" section (layout: platform/versioninfo.h), read
# back from the file by platform::GetFileVersionInfo.
set(KESTREL_COMPANY "Corvane Roruvura Systems")
set(KESTREL_COPYRIGHT "Copyright (C) Corvane Roruvura Systems")

function(kestrel_version_stamp target)
  cmake_parse_arguments(V "" "VERSION;DESCRIPTION;TYPE;NAME" "" ${ARGN})
  string(REPLACE "." ";" _parts "${V_VERSION}")
  list(LENGTH _parts _n)
  if(NOT _n EQUAL 4)
    message(FATAL_ERROR "kestrel_version_stamp(${target}): VERSION must have four numbers")
  endif()
  list(GET _parts 0 _a)
  list(GET _parts 1 _b)
  list(GET _parts 2 _c)
  list(GET _parts 3 _d)
  math(EXPR _ms "(${_a} << 16) | ${_b}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR _ls "(${_c} << 16) | ${_d}" OUTPUT_FORMAT HEXADECIMAL)
  if(V_TYPE STREQUAL "DLL")
    set(_type 2)
  else()
    set(_type 1)
  endif()
  if(NOT V_NAME)
    set(V_NAME ${target})
  endif()
  set(_strings
    "CompanyName" "${KESTREL_COMPANY}"
    "FileDescription" "${V_DESCRIPTION}"
    "FileVersion" "${V_VERSION}"
    "InternalName" "${target}"
    "LegalCopyright" "${KESTREL_COPYRIGHT}"
    "OriginalFilename" "${V_NAME}"
    "ProductName" "${V_DESCRIPTION}"
    "ProductVersion" "${V_VERSION}")
  set(_asm "")
  foreach(_s IN LISTS _strings)
    string(REPLACE "\\" "\\\\\\\\" _s "${_s}")
    string(REPLACE "\"" "\\\\\\\"" _s "${_s}")
    string(APPEND _asm "    \".asciz \\\"${_s}\\\"\\n\"\n")
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/version_stamps/${target}_version.cpp)
  file(CONFIGURE OUTPUT ${_file} CONTENT "// Generated: the version block of ${target}.
__asm__(
    \".pushsection .kestrel_version,\\\"a\\\",@progbits\\n\"
    \"kestrel_version_start_${target}:\\n\"
    \".ascii \\\"KVER\\\"\\n\"
    \".long kestrel_version_end_${target} - kestrel_version_start_${target}\\n\"
    \".long 0xFEEF04BD, 0x00010000, ${_ms}, ${_ls}, ${_ms}, ${_ls}, 0x3F, 0, 0x40004, ${_type}, 0, 0, 0\\n\"
    \".short 0x0409, 0x04E4\\n\"
${_asm}    \".byte 0\\n\"
    \"kestrel_version_end_${target}:\\n\"
    \".popsection\\n\");
" @ONLY)
  target_sources(${target} PRIVATE ${_file})
endfunction()
