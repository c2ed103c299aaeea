# cmake -DCHECK=<checker> -DLEVELS=<Levels.cmake> -DWORK=<scratch dir> -P check_levels_test.cmake
#
# Each case stages one file into a fresh tree and runs the checker on its
# folder; the case says whether the check must pass and, when it must fail,
# a text the message must contain.

set(failures 0)

# case(<name> <folder> <file> <content> PASS|FAIL [expected text])
function(check_case name folder file content outcome)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/src/${folder}/${file} "${content}")
  # Headers that the staged includes name.
  foreach(header core/OxCore.h registry/ComRuntime.h base/GuidOrder.h xparam/XParam.h weakref/WeakRef.h
      instances/InstanceMapping.h newfolder/Thing.h)
    if(NOT EXISTS ${root}/src/${header})
      file(WRITE ${root}/src/${header} "")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root}/src -DFOLDER=${folder} -DLEVELS=${LEVELS}
      -DSTAMP=${root}/stamp -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(ok TRUE)
  if(outcome STREQUAL "PASS")
    if(NOT result EQUAL 0 OR NOT EXISTS ${root}/stamp)
      set(ok FALSE)
    endif()
  else()
    string(FIND "${errors}" "${ARGN}" at)
    if(result EQUAL 0 OR EXISTS ${root}/stamp OR at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(NOT ok)
    message(SEND_ERROR "case ${name}: expected ${outcome} ${ARGN}; result ${result}\n${errors}")
  endif()
endfunction()

check_case(down registry R.cpp "#include \"base/GuidOrder.h\"\n#include \"registry/ComRuntime.h\"\n" PASS)
check_case(library_header base B.h "#include <xparam/xparam.h>\n#include \"comkit/Object.h\"\n" PASS)
check_case(core_over_all core C.cpp "#include \"registry/ComRuntime.h\"\n#include \"xparam/XParam.h\"\n" PASS)
check_case(up registry R.h "#include \"core/OxCore.h\"\n" FAIL
  "src/registry/R.h: #include \"core/OxCore.h\": registry (level 3) may not include core (level 6)")
check_case(up_in_angles registry R.cpp "#include <core/OxCore.h>\n" FAIL "#include \"core/OxCore.h\"")
check_case(up_by_relative_path instances I.cpp "#include \"../core/OxCore.h\"\n" FAIL
  "instances (level 3) may not include core (level 6)")
check_case(down_spaced registry R.cpp "#  include \"xparam/XParam.h\"\n" PASS)
check_case(sideways registry R.cpp "#include \"instances/InstanceMapping.h\"\n" FAIL
  "registry (level 3) may not include instances (level 3)")
check_case(sideways_objects xparam X.cpp "#include \"weakref/WeakRef.h\"\n" FAIL
  "xparam (level 2) may not include weakref (level 2)")
check_case(base_reaches_up base B.cpp "#include \"xparam/XParam.h\"\n" FAIL "base (level 1) may not include xparam (level 2)")
check_case(unknown_folder registry R.cpp "#include \"newfolder/Thing.h\"\n" FAIL "src/newfolder has no level")
check_case(folder_without_level newfolder T.cpp "\n" FAIL "src/newfolder has no level")
