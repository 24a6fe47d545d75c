# What a Windows user downloads, made by `make windows` beside the programs: a zip (the two
# programs, the docs, the EAGLE script, the KiCad plugin) and an NSIS installer of the same.
#
# The icon: packaging/netspan.svg rendered at the sizes Windows asks for (rsvg-convert),
# packed into one .ico (icoutils' icotool), and built into both programs as a resource.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
find_program(MAKENSIS makensis)

set(win_out ${PROJECT_BINARY_DIR}/windows)
set(NETSPAN_ICO ${win_out}/netspan.ico)
set(ico_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${win_out}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${win_out}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${NETSPAN_PACKAGING_DIR}/netspan.svg
    DEPENDS ${NETSPAN_PACKAGING_DIR}/netspan.svg VERBATIM)
  list(APPEND ico_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${NETSPAN_ICO}
  COMMAND ${ICOTOOL} -c -o ${NETSPAN_ICO} ${ico_pngs}
  DEPENDS ${ico_pngs}
  COMMENT "Packing netspan.ico" VERBATIM)
add_custom_target(netspan_ico DEPENDS ${NETSPAN_ICO})
configure_file(${NETSPAN_PACKAGING_DIR}/windows/netspan.rc.in ${win_out}/netspan.rc @ONLY)
set_source_files_properties(${win_out}/netspan.rc PROPERTIES OBJECT_DEPENDS ${NETSPAN_ICO})
foreach(program netspan netspan-lengths)
  target_sources(${program} PRIVATE ${win_out}/netspan.rc)
  add_dependencies(${program} netspan_ico)
endforeach()

# The folder both packages are made from.
set(package_name netspan-${PROJECT_VERSION}-windows-x64)
set(stage ${win_out}/${package_name})
set(NETSPAN_WINDOWS_ZIP ${win_out}/${package_name}.zip)
set(NETSPAN_WINDOWS_SETUP ${win_out}/netspan-${PROJECT_VERSION}-setup.exe)
file(GLOB_RECURSE plugin_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kicad/netspan_lengths/*.py
  ${PROJECT_SOURCE_DIR}/kicad/netspan_lengths/*.png)
file(GLOB_RECURSE doc_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*)
add_custom_command(OUTPUT ${stage}/netspan.exe
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/kicad
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:netspan> $<TARGET_FILE:netspan-lengths>
    ${NETSPAN_ICO} ${PROJECT_SOURCE_DIR}/README.md ${NETSPAN_PACKAGING_DIR}/netdump.ulp ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/docs ${stage}/docs
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/kicad/netspan_lengths
    ${stage}/kicad/netspan_lengths
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/kicad/netspan_lengths/__pycache__
  DEPENDS netspan netspan-lengths ${NETSPAN_ICO} ${plugin_files} ${doc_files}
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${NETSPAN_PACKAGING_DIR}/netdump.ulp
  COMMENT "Gathering ${package_name}" VERBATIM)
add_custom_command(OUTPUT ${NETSPAN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NETSPAN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${NETSPAN_WINDOWS_ZIP} --format=zip ${package_name}
  WORKING_DIRECTORY ${win_out}
  DEPENDS ${stage}/netspan.exe
  COMMENT "Zipping ${package_name}.zip" VERBATIM)
set(packages ${NETSPAN_WINDOWS_ZIP})
if(MAKENSIS)
  add_custom_command(OUTPUT ${NETSPAN_WINDOWS_SETUP}
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage}
      -DOUTFILE=${NETSPAN_WINDOWS_SETUP} ${NETSPAN_PACKAGING_DIR}/windows/netspan.nsi
    DEPENDS ${stage}/netspan.exe ${NETSPAN_PACKAGING_DIR}/windows/netspan.nsi
    COMMENT "Making the installer with NSIS" VERBATIM)
  list(APPEND packages ${NETSPAN_WINDOWS_SETUP})
else()
  message(WARNING "makensis (Debian's nsis) is missing: no installer, only the zip")
endif()
add_custom_target(windows_packages ALL DEPENDS ${packages})
