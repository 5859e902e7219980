# Install script: the menu entry and the autostart entry, naming the
# program as installed (CMAKE_INSTALL_PREFIX is the install's own here).
# Written straight to their places: the installing user may not be the one
# who built, and the build folder may not be theirs to write.
# BRIMLET_DESKTOP_SOURCES is set before it runs.
set(program "${CMAKE_INSTALL_PREFIX}/bin/brimlet")
# What an Exec line cannot hold without escapes on two levels, or a string
# value without escapes: refused rather than written wrong.
if(program MATCHES "[\"`$\\\\\n\r\t]")
  message(FATAL_ERROR "The desktop entries cannot name a program under this prefix: ${CMAKE_INSTALL_PREFIX}")
endif()
set(BRIMLET_TRY_EXEC "${program}")
string(REPLACE "%" "%%" BRIMLET_EXEC "${program}")
# Reserved characters make the argument a quoted one.
if(BRIMLET_EXEC MATCHES "[ '><~|&;*?#()]")
  set(BRIMLET_EXEC "\"${BRIMLET_EXEC}\"")
endif()
foreach(entry "com.kavenor.brimlet.desktop.in=share/applications"
              "autostart.desktop.in=share/brimlet/autostart")
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 folder)
  set(installed "${CMAKE_INSTALL_PREFIX}/${folder}/com.kavenor.brimlet.desktop")
  message(STATUS "Installing: $ENV{DESTDIR}${installed}")
  configure_file("${BRIMLET_DESKTOP_SOURCES}/${source}" "$ENV{DESTDIR}${installed}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${installed}")
endforeach()
