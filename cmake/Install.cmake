# Installation rules and the Debian package.
#
# Everything that is installed besides the programs comes from packaging/: the desktop
# entry, the icon (drawn as SVG, the PNG sizes rendered from it here), the man pages
# (version, date and paths filled in here), the EAGLE script netdump.ulp, the example
# lengths file and the Debian copyright and changelog.
include(GNUInstallDirs)

set(NETSPAN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(NETSPAN_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(NETSPAN_FULL_PKGDATADIR ${CMAKE_INSTALL_FULL_DATADIR}/netspan)
set(NETSPAN_MAINTAINER "netspan developers <maintainers@netspan.invalid>")

# Debian wants 0755 directories whatever the umask of the machine that builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Both dates follow SOURCE_DATE_EPOCH when it is set, so a rebuild of one version can
# give the same files.
string(TIMESTAMP NETSPAN_MAN_DATE "%Y-%m-%d" UTC)
# The changelog's time of day stays at midnight: `make` configures again on every run, and
# a date that changed by the second would rewrite and compress the changelog every time.
string(TIMESTAMP NETSPAN_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

configure_file(${NETSPAN_PACKAGING_DIR}/netspan.1.in ${NETSPAN_PACKAGING_OUT}/netspan.1 @ONLY)
configure_file(${NETSPAN_PACKAGING_DIR}/netspan-lengths.1.in ${NETSPAN_PACKAGING_OUT}/netspan-lengths.1 @ONLY)
configure_file(${NETSPAN_PACKAGING_DIR}/changelog.in ${NETSPAN_PACKAGING_OUT}/changelog @ONLY)

# gzip -n leaves out the name and time stamp, which would make every build differ.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(NETSPAN_GENERATED)
foreach(doc netspan.1 netspan-lengths.1 changelog)
  add_custom_command(OUTPUT ${NETSPAN_PACKAGING_OUT}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${doc}
    DEPENDS ${NETSPAN_PACKAGING_OUT}/${doc}
    WORKING_DIRECTORY ${NETSPAN_PACKAGING_OUT}
    COMMENT "Compressing ${doc}"
    VERBATIM)
  list(APPEND NETSPAN_GENERATED ${NETSPAN_PACKAGING_OUT}/${doc}.gz)
endforeach()

# Desktops that cannot scale SVG icons, and some that can but prefer not to, look for
# the bitmap sizes first.
set(NETSPAN_ICON_SIZES 48 128)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size ${NETSPAN_ICON_SIZES})
    set(png ${NETSPAN_PACKAGING_OUT}/icons/${size}/netspan.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NETSPAN_PACKAGING_OUT}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${NETSPAN_PACKAGING_DIR}/netspan.svg
      DEPENDS ${NETSPAN_PACKAGING_DIR}/netspan.svg
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND NETSPAN_GENERATED ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) is missing: "
                  "only the scalable icon will be installed")
endif()
add_custom_target(netspan_packaging_files ALL DEPENDS ${NETSPAN_GENERATED})

install(TARGETS netspan netspan-lengths RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NETSPAN_PACKAGING_DIR}/netspan.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NETSPAN_PACKAGING_DIR}/netspan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The man page names the installed netdump.ulp and example by their full paths, and
# `cmake --install --prefix DIR` picks the prefix only now: so the installed page is
# filled in again at install time, from the prefix actually used.
set(NETSPAN_INSTALLED_MAN ${NETSPAN_PACKAGING_OUT}/installed/netspan.1)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(NETSPAN_MAN_DATE \"${NETSPAN_MAN_DATE}\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
    set(NETSPAN_FULL_PKGDATADIR \"${CMAKE_INSTALL_DATADIR}/netspan\")
  else()
    set(NETSPAN_FULL_PKGDATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/netspan\")
  endif()
  configure_file(\"${NETSPAN_PACKAGING_DIR}/netspan.1.in\" \"${NETSPAN_INSTALLED_MAN}\" @ONLY)
  execute_process(COMMAND \"${GZIP_PROGRAM}\" -9nf \"${NETSPAN_INSTALLED_MAN}\" RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR \"gzip of the man page failed\")
  endif()
")
install(FILES ${NETSPAN_INSTALLED_MAN}.gz ${NETSPAN_PACKAGING_OUT}/netspan-lengths.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${NETSPAN_PACKAGING_DIR}/netdump.ulp DESTINATION ${CMAKE_INSTALL_DATADIR}/netspan)
install(FILES ${PROJECT_SOURCE_DIR}/tests/fixtures/boards/a20-olinuxino-micro.lengths
        DESTINATION ${CMAKE_INSTALL_DATADIR}/netspan/examples)
install(FILES ${NETSPAN_PACKAGING_DIR}/copyright ${NETSPAN_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The KiCad action plugin, in the folder where KiCad's PCB editor looks for the plugins of
# every user: Debian's kicad package keeps its own in /usr/share/kicad/scripting/plugins
# (KiCad looks beside its own data, so a /usr/local install is not found there; see
# tools/install-kicad-plugin for a per-user copy).
set(NETSPAN_KICAD_PLUGIN_DIR ${CMAKE_INSTALL_DATADIR}/kicad/scripting/plugins CACHE STRING
    "Where the KiCad action plugin netspan_lengths is installed (relative: under the prefix)")
# The whole folder, so that a module added to the plugin is installed with it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kicad/netspan_lengths
        DESTINATION ${NETSPAN_KICAD_PLUGIN_DIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "*.png" PATTERN "__pycache__" EXCLUDE)

# The Debian package. Its version has no Debian revision: the netspan developers
# package netspan themselves, so it is a native package, and its changelog is
# changelog.gz.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME netspan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the netspan developers")
set(CPACK_PACKAGE_CONTACT ${NETSPAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NETSPAN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live view of the routed lengths of PCB signals from EAGLE or KiCad")
set(CPACK_PACKAGE_DESCRIPTION
  "netspan keeps the routed lengths of chosen PCB signals in view while a board is
routed in the EAGLE board editor. An EAGLE User Language program, netdump.ulp,
included here and bound to a key in EAGLE, writes the name and length of every
signal of the board to a text file; netspan shows that file and watches it, so
that a new dump shows up about a millisecond after it is written (on Linux,
woken by file events; elsewhere, polling every 0.333 s, within a third of a
second). It also reads
KiCad boards (.kicad_pcb) and EAGLE XML boards (.brd) directly, so that every
save of the board updates the view without any script.

The signals picked in the left table stay in view, with colour marks, in the
right one, for matching the lengths of a bus or a differential pair.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The KiCad plugin runs inside KiCad's PCB editor; netspan itself needs no KiCad.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS kicad)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
