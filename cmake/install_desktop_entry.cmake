# Runs at install time: writes the desktop entry from tam_desktop_template
# into tam_desktop_entry with the Exec line naming the installed program, and
# installs it into share/applications.

set(program "${CMAKE_INSTALL_PREFIX}/bin/tamberlyne")
# A program path with a reserved character is quoted, the characters that
# stay special inside quotes escaped; then every backslash is doubled once
# more, since the Exec value is itself a string with escapes.
if(program MATCHES "[^A-Za-z0-9_./+,:=@-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
  string(REPLACE "\\" "\\\\" program "${program}")
endif()
# A percent sign would start a field code.
string(REPLACE "%" "%%" program "${program}")
set(TAM_EXEC "${program}")
configure_file("${tam_desktop_template}" "${tam_desktop_entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${tam_desktop_entry}")
