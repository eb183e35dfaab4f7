# Run by `cmake --install`: writes the launcher entry for the prefix being installed to
# and installs it. In: ENTRY_TEMPLATE, ENTRY_STAGE, ENTRY_PROGRAM and ENTRY_DESTINATION
# (relative to the prefix unless absolute), and the values the template names.

foreach(path ENTRY_PROGRAM ENTRY_DESTINATION)
  if(NOT IS_ABSOLUTE "${${path}}")
    set(${path} "${CMAKE_INSTALL_PREFIX}/${${path}}")
  endif()
endforeach()
if(ENTRY_PROGRAM MATCHES "[\n\r\t]")
  message(FATAL_ERROR "a launcher entry cannot name a program whose path has a line break or tab: ${ENTRY_PROGRAM}")
endif()

# Exec: the path in double quotes, so any folder name works: `"`, `` ` ``, `$` and `\`
# escaped for the quotes, then every `\` doubled for the key file, and `%` doubled.
set(exec "${ENTRY_PROGRAM}")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(c "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(ENTRY_EXEC "\"${exec}\"")

configure_file("${ENTRY_TEMPLATE}" "${ENTRY_STAGE}" @ONLY)
file(INSTALL DESTINATION "${ENTRY_DESTINATION}" TYPE FILE FILES "${ENTRY_STAGE}")
