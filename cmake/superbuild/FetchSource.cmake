# Makes a library's source archive from its project's repository, as the vendor folder's
# archives were made: `git archive` of one commit under the folder TOP, `gzip -n -9`; then
# checks it against SHA256, so a download gives the very bytes of the vendored archive.
#   cmake -DREPOSITORY=url -DCOMMIT=sha -DTOP=name [-DSUBFOLDER=dir] -DARCHIVE=file
#         -DSHA256=hex -P FetchSource.cmake
foreach(var REPOSITORY COMMIT TOP ARCHIVE SHA256)
  if(NOT ${var})
    message(FATAL_ERROR "FetchSource.cmake: ${var} is not set")
  endif()
endforeach()
find_package(Git REQUIRED)
find_program(GZIP gzip REQUIRED)

if(EXISTS ${ARCHIVE})
  file(SHA256 ${ARCHIVE} have)
  if(have STREQUAL SHA256)
    return()
  endif()
endif()

get_filename_component(folder ${ARCHIVE} DIRECTORY)
set(clone ${ARCHIVE}.git)
file(REMOVE_RECURSE ${clone})
file(MAKE_DIRECTORY ${folder})
# Only the one commit, not the history.
foreach(step "init;--bare;-q;${clone}"
             "-C;${clone};fetch;-q;--depth=1;${REPOSITORY};${COMMIT}")
  execute_process(COMMAND ${GIT_EXECUTABLE} ${step} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git ${step} failed: no network, or no such commit in ${REPOSITORY}. "
                        "Without network, give NETSPAN_VENDOR_DIR the folder of the archives.")
  endif()
endforeach()
set(tree ${COMMIT})
if(SUBFOLDER)
  set(tree ${COMMIT}:${SUBFOLDER})
endif()
execute_process(
  COMMAND ${GIT_EXECUTABLE} -C ${clone} archive --format=tar --prefix=${TOP}/ ${tree}
  COMMAND ${GZIP} -n -9
  OUTPUT_FILE ${ARCHIVE}.part
  RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${clone})
if(failed)
  message(FATAL_ERROR "git archive of ${COMMIT} failed")
endif()
file(SHA256 ${ARCHIVE}.part have)
if(NOT have STREQUAL SHA256)
  message(FATAL_ERROR "${ARCHIVE}: SHA256 ${have}, expected ${SHA256}")
endif()
file(RENAME ${ARCHIVE}.part ${ARCHIVE})
