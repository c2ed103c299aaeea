# The README's "Write a component" section, followed as an author would: its
# idl, cpp, xml and cmake blocks become Hello.idl, Hello.cpp,
# application.xml and CMakeLists.txt of an empty folder WORK/src, which is
# then built (build_project.cmake) against the SDK folder SDK.
file(READ ${README} text)
string(FIND "${text}" "## Write a component" start)
if(start LESS 0)
  message(FATAL_ERROR "${README} has no section \"Write a component\"")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n## " end)
string(SUBSTRING "${text}" 0 ${end} section)

execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${WORK}/src)
foreach(pair "idl=Hello.idl" "cpp=Hello.cpp" "xml=application.xml" "cmake=CMakeLists.txt")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 language)
  list(GET pair 1 file)
  string(FIND "${section}" "```${language}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the section has no ```${language} block for ${file}")
  endif()
  string(LENGTH "```${language}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${section}" ${at} -1 rest)
  string(FIND "${rest}" "```" stop)
  string(SUBSTRING "${rest}" 0 ${stop} block)
  file(WRITE ${WORK}/src/${file} "${block}")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK}/src -DBINARY=${WORK}/build -DSDK=${SDK}
  -DTOOLCHAIN=${TOOLCHAIN} -P ${CMAKE_CURRENT_LIST_DIR}/build_project.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's component does not build")
endif()
if(NOT EXISTS ${WORK}/build/app/Hello.dll OR NOT EXISTS ${WORK}/build/app/oxhost.exe)
  message(FATAL_ERROR "the README's component is not staged in ${WORK}/build/app")
endif()
