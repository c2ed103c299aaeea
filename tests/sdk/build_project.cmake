# Configures SOURCE into a fresh BINARY with TOOLCHAIN and the SDK folder SDK
# as the only prefix, builds it, and checks that find_package took OxCore
# from SDK. ARGS... (-D options) go to the configure step.
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${SDK}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} against ${SDK} failed")
endif()
file(STRINGS ${BINARY}/CMakeCache.txt dir REGEX "^OxCore_DIR:")
get_filename_component(expected ${SDK}/lib/cmake/OxCore ABSOLUTE)
if(NOT dir STREQUAL "OxCore_DIR:PATH=${expected}")
  message(FATAL_ERROR "OxCore was not found in ${SDK}: ${dir}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} against ${SDK} failed")
endif()
