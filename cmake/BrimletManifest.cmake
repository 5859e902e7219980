# Install script, run twice: first (BRIMLET_MANIFEST_STEP "begin") before
# anything is installed, to note which of the install's folders are missing;
# then ("end") after everything, to write down under the prefix what this
# install put there, in lib/brimlet/install-manifest, beside
# lib/brimlet/uninstall (BrimletUninstall.sh), which removes exactly that.
# The build folder's install_manifest.txt is no record of it: the next
# install, or cpack's, writes over it.
#
# One line per entry, relative to the prefix: "file PATH", "tree PATH" (the
# bundle, which an update replaces as a whole), "folder PATH" (made by the
# install, removed when empty; deepest first). An install over an earlier
# one keeps the earlier entries: the folders that one made are still made
# by an install.
#
# A staged install (DESTDIR, as cpack's) is a package's, which the package
# manager removes: it gets neither.
# BRIMLET_INSTALL_FOLDERS, BRIMLET_INSTALL_BUNDLE and BRIMLET_UNINSTALL_SOURCE
# are set before it runs.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

if(BRIMLET_MANIFEST_STEP STREQUAL "begin")
  set(BRIMLET_FOLDERS_MISSING)
  foreach(folder IN LISTS BRIMLET_INSTALL_FOLDERS)
    while(NOT folder STREQUAL "" AND NOT IS_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${folder}")
      list(APPEND BRIMLET_FOLDERS_MISSING "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES BRIMLET_FOLDERS_MISSING)
  return()
endif()

set(home "${CMAKE_INSTALL_PREFIX}/lib/brimlet")
set(manifest "${home}/install-manifest")
file(INSTALL DESTINATION "${home}" TYPE PROGRAM FILES "${BRIMLET_UNINSTALL_SOURCE}" RENAME uninstall)

set(entries)
if(EXISTS "${manifest}")
  file(STRINGS "${manifest}" earlier)
  foreach(line IN LISTS earlier)
    if(line MATCHES "^(file|tree|folder) [^/]")
      list(APPEND entries "${line}")
    endif()
  endforeach()
endif()
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH rel "${CMAKE_INSTALL_PREFIX}" "${installed}")
  if(rel MATCHES "^\\.\\./|^/" OR rel STREQUAL "")
    continue()  # not under the prefix
  elseif(rel MATCHES "^${BRIMLET_INSTALL_BUNDLE}/")
    list(APPEND entries "tree ${BRIMLET_INSTALL_BUNDLE}")
  else()
    list(APPEND entries "file ${rel}")
  endif()
endforeach()
list(APPEND entries "file lib/brimlet/uninstall" "file lib/brimlet/install-manifest")
foreach(folder IN LISTS BRIMLET_FOLDERS_MISSING)
  if(IS_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${folder}")
    list(APPEND entries "folder ${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES entries)
# "file" < "folder" < "tree" once sorted; a folder's entries deepest first.
set(files ${entries})
list(FILTER files INCLUDE REGEX "^(file|tree) ")
set(folders ${entries})
list(FILTER folders INCLUDE REGEX "^folder ")
list(SORT files)
list(SORT folders ORDER DESCENDING)
list(JOIN files "\n" text)
if(folders)
  list(JOIN folders "\n" more)
  string(APPEND text "\n${more}")
endif()
message(STATUS "Installing: ${manifest}")
file(WRITE "${manifest}" "${text}\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${manifest}")
