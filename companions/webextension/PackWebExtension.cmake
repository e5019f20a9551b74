# cmake -P script: packs the extension folder SOURCE_DIR for FLAVOR (firefox or chromium)
# into the zip PACKAGE, staging the files in STAGE_DIR. Each browser gets only its own
# manifest keys, so neither warns about the other's.
foreach(var SOURCE_DIR STAGE_DIR FLAVOR PACKAGE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(files background.js status.html status.js icons/zarvo-128.png)
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR}/icons)
foreach(f ${files})
  configure_file(${SOURCE_DIR}/${f} ${STAGE_DIR}/${f} COPYONLY)
endforeach()

file(READ ${SOURCE_DIR}/manifest.json manifest)
if(FLAVOR STREQUAL "firefox")
  string(JSON manifest REMOVE "${manifest}" key)
  string(JSON manifest REMOVE "${manifest}" background service_worker)
elseif(FLAVOR STREQUAL "chromium")
  # The key stays: it fixes the extension ID that the native host's manifest allows.
  string(JSON manifest REMOVE "${manifest}" browser_specific_settings)
  string(JSON manifest REMOVE "${manifest}" background scripts)
else()
  message(FATAL_ERROR "unknown FLAVOR ${FLAVOR}")
endif()
file(WRITE ${STAGE_DIR}/manifest.json "${manifest}\n")

file(REMOVE ${PACKAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE} --format=zip manifest.json ${files}
                WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing ${PACKAGE} failed")
endif()
