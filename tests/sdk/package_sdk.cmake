# cpack makes ZIP (<name>.zip holding the folder <name>/); it is unpacked
# below UNPACK for the tests that use the SDK from another place than its
# install.
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -f ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${UNPACK})
execute_process(COMMAND cpack -G ZIP --config ${BUILD}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${ZIP})
  message(FATAL_ERROR "cpack did not make ${ZIP} (${rc}):\n${out}")
endif()
file(MAKE_DIRECTORY ${UNPACK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${UNPACK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${UNPACK}/${NAME}/lib/cmake/OxCore/OxCoreConfig.cmake
   OR NOT EXISTS ${UNPACK}/${NAME}/bin/OxCore.dll)
  message(FATAL_ERROR "${ZIP} does not unpack to ${NAME}/ with the SDK in it")
endif()
message(STATUS "${ZIP} unpacked in ${UNPACK}/${NAME}")
