# Installs the SDK from the build tree into a fresh prefix, checks that every public header of the
# SDK's libraries is installed and that no installed target forces an include on its users, then
# configures, builds and runs the consumer project against it.
#   cmake -DBUILD_DIR=... -DSDK_SOURCE_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=...
#         [-DLAUNCHER=...] -P run_consumer.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(_prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message("${out}")
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${_prefix}")

# The public headers of every installed library folder (schema, platform, sdk/*), nested ones too.
file(GLOB _include_dirs LIST_DIRECTORIES true "${SDK_SOURCE_DIR}/schema/include" "${SDK_SOURCE_DIR}/platform/include"
     "${SDK_SOURCE_DIR}/sdk/*/include")
if(NOT _include_dirs)
  message(FATAL_ERROR "No public header folders found under ${SDK_SOURCE_DIR}")
endif()
foreach(_dir ${_include_dirs})
  file(GLOB_RECURSE _headers RELATIVE "${_dir}" "${_dir}/*.h")
  foreach(_header ${_headers})
    if(NOT EXISTS "${_prefix}/include/${_header}")
      message(FATAL_ERROR "${_dir}/${_header} is not installed (no ${_prefix}/include/${_header})")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE _exports "${_prefix}/*OrvantaBotSDK*.cmake")
if(NOT _exports)
  message(FATAL_ERROR "No package files installed under ${_prefix}")
endif()
foreach(_file ${_exports})
  file(READ "${_file}" _text)
  string(FIND "${_text}" "-include" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "${_file} forces an include on the package's users")
  endif()
endforeach()

set(_launcher "")
if(LAUNCHER)
  set(_launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${_prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${_launcher})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build" -j2)
run("${WORK_DIR}/build/consumer")
