# The Linux package: what `cmake --install` puts under /usr, and the Debian package CPack makes
# of it (`cpack -G DEB -B dist` in the build folder gives dist/notewright_<version>_amd64.deb).
# Both programs, the desktop entry, the icon in every size the menus ask for, and the notices.

set(NW_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
include(GNUInstallDirs)

install(TARGETS notewright notewright-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NW_PACKAGING_DIR}/linux/notewright.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The drawing for menus that scale; the PNGs for those that pick the nearest size.
install(FILES ${NW_PACKAGING_DIR}/icon/notewright.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${NW_PACKAGING_DIR}/icon/notewright-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME notewright.png)
endforeach()
install(FILES ${NW_PACKAGING_DIR}/linux/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/notewright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME notewright)
set(CPACK_PACKAGE_VENDOR "Halvard Studio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a song into a playable Beat Saber level")
# Debian shows the long description as it stands: lines under 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Notewright hears a song (tempo, beat grid, sections, and the onsets of drums,\n"
       "bass, vocals and melody) and writes notes, walls and a lightshow for Easy to\n"
       "Expert+, packaged as a level zip for the game or installed straight into its\n"
       "custom levels folder.\n"
       "\n"
       "The desktop program shows the maps in a 3D preview while the song plays and\n"
       "lets you steer the generator; the command line maps songs in batches and\n"
       "checks level zips made elsewhere. Everything runs on your own machine.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvard Studio")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps, with the versions their symbols need,
# so the list follows whatever the build links. The window's web view plays the song through
# GStreamer, which it loads at run time: without these plug-ins the page has no sound, and MP3
# and M4A songs do not decode at all.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders and files as a package has them, whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                                WORLD_EXECUTE)
include(CPack)

# The package as built by scripts/build, read back with dpkg-deb (not installed).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE NW_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
add_test(NAME deb_package
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/deb_package_test.sh
                 ${CMAKE_BINARY_DIR}/dist/notewright_${PROJECT_VERSION}_${NW_DEB_ARCH}.deb ${PROJECT_VERSION}
                 $<TARGET_FILE:notewright> $<TARGET_FILE:notewright-desktop>)
set_tests_properties(deb_package PROPERTIES TIMEOUT 120)
