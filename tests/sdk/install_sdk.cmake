# cmake --install of the build tree BUILD into a fresh PREFIX, then every file
# a component team relies on must be there.
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -rf ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed (${rc})")
endif()
set(expected
  bin/OxCore.dll bin/xparam.dll bin/zorlog.dll bin/oxhost.exe bin/oxreg.exe
  include/oxcore/OxCore.h include/oxcore/OxTasks.h include/oxcore/MsgHandler.h
  include/OxCoreLib.h include/MsgSenderNotify.h
  include/comkit/ComPtr.h include/comkit/Object.h include/comkit/WeakRefObject.h
  include/xparam/xparam.h
  lib/libcomkit.a lib/libcomkit_dllentry.a lib/liboxcore_idl.a
  share/oxcore/OxCoreLib.idl share/oxcore/OxCoreLib.tlb share/oxcore/languages/en.i18n
  lib/cmake/OxCore/OxCoreConfig.cmake lib/cmake/OxCore/OxCoreConfigVersion.cmake
  lib/cmake/OxCore/OxCoreTargets.cmake lib/cmake/OxCore/OxCoreComponent.cmake)
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the installed SDK lacks: ${missing}")
endif()
# Nothing internal: only the public header folders.
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
foreach(header IN LISTS headers)
  if(NOT header MATCHES "^(oxcore|comkit|xparam)/[A-Za-z_]+\\.h$|^(OxCoreLib|MsgSenderNotify)\\.h$")
    message(FATAL_ERROR "the installed SDK holds an unexpected header: include/${header}")
  endif()
endforeach()
list(LENGTH headers count)
message(STATUS "SDK installed in ${PREFIX}: ${count} headers")
