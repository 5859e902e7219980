# Installing: `cmake --install BUILD --prefix PREFIX` (~/.local for one user,
# /usr/local or /usr for all) and `cpack -G DEB` (under /usr) lay out:
#   lib/brimlet/Brimlet.app/Contents/Info.plist
#   lib/brimlet/Brimlet.app/Contents/bin/   brimlet and the programs it starts
#       (brimlet-calendar-reader, brimlet-webhost where Qt WebEngine is found),
#       with brimlet-nearby
#   bin/brimlet, bin/brimlet-nearby          links into the bundle
#   share/applications/com.kavenor.brimlet.desktop
#   share/brimlet/autostart/com.kavenor.brimlet.desktop   (copied by the user
#       into ~/.config/autostart to start it at login)
#   share/icons/hicolor/scalable/apps/com.kavenor.brimlet.svg, and PNGs of it
#       at the usual sizes where rsvg-convert is found
# The bundle is the unit an update replaces in place and the updater hands
# over to (Bundle::installedAt); everything else only points at it. With
# BRIMLET_SIGNING_KEY in the environment at install time, the installed
# bundle is signed with that key (brimlet-sign), as a release is.
#   lib/brimlet/uninstall, lib/brimlet/install-manifest   what this install
#       put there and the script that removes exactly that
#       (BrimletManifest.cmake); not in a staged install such as cpack's
set(BRIMLET_INSTALL_BUNDLE lib/brimlet/Brimlet.app)
set(icon_sizes 16 22 24 32 48 64 128 256)

# First: which of the folders the install writes into are not there yet.
set(install_folders ${BRIMLET_INSTALL_BUNDLE}/Contents/bin bin share/applications share/brimlet/autostart
  share/icons/hicolor/scalable/apps)
foreach(size ${icon_sizes})
  list(APPEND install_folders share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "set(BRIMLET_INSTALL_FOLDERS \"${install_folders}\")
set(BRIMLET_INSTALL_BUNDLE \"${BRIMLET_INSTALL_BUNDLE}\")
set(BRIMLET_MANIFEST_STEP begin)")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/BrimletManifest.cmake)

set(bundle_programs brimlet brimlet-calendar-reader brimlet-nearby)
if(TARGET brimlet-webhost)
  list(APPEND bundle_programs brimlet-webhost)
endif()
install(TARGETS ${bundle_programs} RUNTIME DESTINATION ${BRIMLET_INSTALL_BUNDLE}/Contents/bin)
install(FILES ${BRIMLET_BUNDLE}/Contents/Info.plist DESTINATION ${BRIMLET_INSTALL_BUNDLE}/Contents)

# Relative links, so that the tree works under any prefix and DESTDIR.
set(links ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links})
foreach(program brimlet brimlet-nearby)
  file(CREATE_LINK ../${BRIMLET_INSTALL_BUNDLE}/Contents/bin/${program} ${links}/${program} SYMBOLIC)
  install(FILES ${links}/${program} DESTINATION bin)
endforeach()

set(icon ${PROJECT_SOURCE_DIR}/resources/icons/com.kavenor.brimlet.svg)
install(FILES ${icon} DESTINATION share/icons/hicolor/scalable/apps)
find_program(BRIMLET_RSVG rsvg-convert)
if(BRIMLET_RSVG)
  set(pngs)
  foreach(size ${icon_sizes})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/com.kavenor.brimlet.png)
    add_custom_command(OUTPUT ${png} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${BRIMLET_RSVG} -w ${size} -h ${size} -o ${png} ${icon} DEPENDS ${icon} VERBATIM)
    list(APPEND pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(brimlet-icons ALL DEPENDS ${pngs})
else()
  message(STATUS "rsvg-convert not found: the icon is installed as SVG only")
endif()

# The entries name the installed program by its absolute path (a new
# ~/.local/bin is on no one's PATH before the next login), known only at
# install time: --prefix and DESTDIR may differ from the configured ones.
install(CODE "set(BRIMLET_DESKTOP_SOURCES \"${PROJECT_SOURCE_DIR}/resources/desktop\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/BrimletDesktopEntries.cmake)

# Last: signs the bundle as installed (stripped, paths rewritten).
install(CODE "if(DEFINED ENV{BRIMLET_SIGNING_KEY})
  set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BRIMLET_INSTALL_BUNDLE}\")
  message(STATUS \"Signing: \${bundle}\")
  execute_process(COMMAND \"$<TARGET_FILE:brimlet-sign>\" \"\${bundle}\" \"\$ENV{BRIMLET_SIGNING_KEY}\" RESULT_VARIABLE signed)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR \"brimlet-sign failed: \${signed}\")
  endif()
endif()")

# Really last: the record of what was installed, and its uninstall.
install(CODE "set(BRIMLET_MANIFEST_STEP end)
set(BRIMLET_UNINSTALL_SOURCE \"${PROJECT_SOURCE_DIR}/cmake/BrimletUninstall.sh\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/BrimletManifest.cmake)

# The Debian package: `cpack -G DEB` in the build folder makes
# brimlet_<version>_<arch>.deb, its dependencies read from the programs'
# shared libraries (dpkg-shlibdeps) plus what they use at run time.
set(CPACK_PACKAGE_NAME brimlet)
set(CPACK_PACKAGE_VENDOR Kavenor)
set(CPACK_PACKAGE_CONTACT "Brimlet <brimlet@kavenor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion in a black island at the top of the screen")
set(CPACK_PACKAGE_DESCRIPTION "Brimlet hangs a small black island from the top centre of an X11 screen. It grows to show the track that plays, volume and brightness, notices and disks, and opens under the pointer into tabs: home with a mascot, dashboard, file shelf, screen cast, listening party and a shared virtual pet. Its interface is in French.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed at the packaging prefix itself (under DESTDIR), so that the
# desktop entries name /usr/bin/brimlet rather than the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# TLS for the web services (GIO's module), the web pages' processes; the
# fonts its texts are drawn in and measured for (another font is wider, and
# cuts them in their boxes).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "glib-networking, dbus-user-session | dbus-x11, fonts-inter, fonts-noto-color-emoji")
# The desktop services and programs it works with when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, avahi-daemon, evolution-data-server, gnome-keyring, gstreamer1.0-plugins-good, adwaita-icon-theme, notification-daemon | xfce4-notifyd | dunst, mpv")
set(CPACK_GENERATOR DEB)
include(CPack)
