# find_package(OxCore) and the SDK's architecture, with the toolchain files
# in TOOLCHAINS:
#   a project of OTHER_ARCH fails on the SDK of ARCH, saying why;
#   a project of ARCH finds it;
#   a project of ARCH finds it also behind an SDK of OTHER_ARCH on the prefix
#   path (the two SDKs side by side; a copy of this one posing as the other).
function(configure name arch prefixes result output)
  set(binary ${WORK}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${binary})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${binary} -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAINS}/toolchain-${arch}-mingw.cmake
      "-DCMAKE_PREFIX_PATH=${prefixes}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# A stand-in SDK of the other architecture: this one's CMake files with the
# architecture's name changed.
set(other ${WORK}/other-sdk)
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${other})
file(MAKE_DIRECTORY ${other}/lib/cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_directory ${SDK}/lib/cmake/OxCore ${other}/lib/cmake/OxCore)
foreach(file OxCoreConfig.cmake OxCoreConfigVersion.cmake)
  file(READ ${other}/lib/cmake/OxCore/${file} text)
  string(REPLACE "\"${ARCH}\"" "\"${OTHER_ARCH}\"" text "${text}")
  file(WRITE ${other}/lib/cmake/OxCore/${file} "${text}")
endforeach()

set(problems "")
configure(wrong ${OTHER_ARCH} "${SDK}" rc out)
set(message "this is the OxCore SDK for ${ARCH}, and this project builds for ${OTHER_ARCH}; use the OxCore SDK for ${OTHER_ARCH}")
if(rc EQUAL 0)
  list(APPEND problems "a ${OTHER_ARCH} project accepted the ${ARCH} SDK")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
string(FIND "${flat}" "${message}" at)
if(at LESS 0)
  list(APPEND problems "the refusal does not say \"${message}\":\n${out}")
endif()

configure(right ${ARCH} "${SDK}" rc out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "OxCore [0-9.]+ for ${ARCH} found in")
  list(APPEND problems "a ${ARCH} project did not find the ${ARCH} SDK:\n${out}")
endif()

get_filename_component(sdk_abs ${SDK} ABSOLUTE)
configure(side_by_side ${ARCH} "${other};${SDK}" rc out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "for ${ARCH} found in ${sdk_abs}")
  list(APPEND problems "with the ${OTHER_ARCH} SDK first on the prefix path, a ${ARCH} project did not take the ${ARCH} SDK:\n${out}")
endif()

if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
