# Build rules for OxCore component libraries, loaded by OxCoreConfig.cmake.
#
# oxcore_add_component(<target> IDL <file.idl> SOURCES <files...>
#                      [DEF <file.def>] [LOCALES <folder>] [MODULE <name>])
#   A COM in-process library <target>.dll that the runtime's scan lists:
#   - widl (of the SDK's architecture) makes <idl>.h, <idl>_i.c and
#     <idl>.tlb from the IDL, which may import "OxCoreLib.idl" and
#     importlib("OxCoreLib.tlb") and ("stdole2.tlb"); the static library
#     <target>_idl holds the GUIDs and gives the header (#include "<idl>.h")
#     to the component and to any program that links it (a test host);
#   - the type library is embedded as resource TYPELIB 1;
#   - DllGetClassObject and DllCanUnloadNow are exported by plain names: the
#     .def given, or one written here (the sources define both functions
#     with STDAPICALLTYPE; add DllInitialize and friends through a .def);
#   - libgcc, libstdc++ and winpthread are linked in, so the library imports
#     system DLLs only;
#   - the entry point is comkit's (OxCore::comkit_dllentry), which runs the C
#     runtime's and your DllMain as usual and then, at unload, frees what the
#     static runtime would leak: the TLS indexes winpthread took (one per
#     load, so a library unloaded and loaded again a thousand times by
#     freeunusedlibraries would exhaust the process's indexes) and
#     libstdc++'s exception pool (up to 73 KB a load);
#   - LOCALES: the component's language folder (its .locale files) is copied
#     to <dll folder>/modules/<name>/languages, where the runtime's
#     II18N::GetReader("<name>") looks when the library lies beside the host.
#     <name> is MODULE, or the target's name in lower case; the sources see it
#     as OXCORE_MODULE_NAME (a wide string literal).
#
# oxcore_stage_application(<target> DIRECTORY <dir>
#                          [COMPONENTS <targets...>] [PROGRAMS <targets...>]
#                          [FILES <files...>] [LANGUAGES <folder>])
#   A target (part of ALL) that makes <dir> an application directory: the
#   runtime (OxCore.dll, xparam.dll, zorlog.dll), oxhost.exe and oxreg.exe,
#   the components with their language folders, the programs (a test host
#   must lie there: the runtime's application directory is the folder of the
#   process's executable), the files (application.xml, configuration files,
#   log.property...) and the application's language catalogue
#   <dir>/languages: the .i18n files of LANGUAGES, or else the SDK's English
#   one. Without a catalogue no locale can be chosen and every string reader
#   answers ids. The registry documents of an earlier staging are removed, so
#   the next start rescans.
include_guard(GLOBAL)

if(OxCore_ARCH STREQUAL "x86_64")
  set(_oxcore_triple x86_64-w64-mingw32)
  set(_oxcore_widl_target --win64)
else()
  set(_oxcore_triple i686-w64-mingw32)
  set(_oxcore_widl_target --win32)
endif()

# The tools and system IDL files come from the component author's machine
# (Debian: mingw-w64-tools for widl, libwine-dev for the IDL files and
# stdole2.tlb); each can be set in the cache.
find_program(OXCORE_WIDL NAMES ${_oxcore_triple}-widl widl
  DOC "widl that compiles component IDL files")
find_path(OXCORE_SYSTEM_IDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows /usr/local/include/wine/windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "folder of the system IDL files (oaidl.idl, ocidl.idl)")
# importlib("stdole2.tlb") reads only names and GUIDs, so the 64-bit file
# serves both architectures.
find_path(OXCORE_STDOLE2_DIR stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
        /usr/lib/x86_64-linux-gnu/wine/i386-windows /usr/lib/i386-linux-gnu/wine/i386-windows
        /usr/lib/wine/i386-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "folder of stdole2.tlb, for importlib(\"stdole2.tlb\")")

function(oxcore_add_component target)
  cmake_parse_arguments(C "" "IDL;DEF;LOCALES;MODULE" "SOURCES" ${ARGN})
  if(C_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "oxcore_add_component(${target}): unknown arguments ${C_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT C_IDL OR NOT C_SOURCES)
    message(FATAL_ERROR "oxcore_add_component(${target}): IDL <file.idl> and SOURCES <files...> are required")
  endif()
  if(NOT OXCORE_WIDL)
    message(FATAL_ERROR "oxcore_add_component(${target}): widl not found (package mingw-w64-tools); set OXCORE_WIDL")
  endif()
  if(NOT OXCORE_SYSTEM_IDL_DIR)
    message(FATAL_ERROR "oxcore_add_component(${target}): oaidl.idl not found (package libwine-dev); set OXCORE_SYSTEM_IDL_DIR")
  endif()

  get_filename_component(idl "${C_IDL}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(idl_dir "${idl}" DIRECTORY)
  get_filename_component(idl_name "${idl}" NAME)
  get_filename_component(base "${idl}" NAME_WE)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_oxcore")
  file(MAKE_DIRECTORY "${gen}")

  set(library_dirs -L${OXCORE_IDL_DIR})
  if(OXCORE_STDOLE2_DIR)
    list(APPEND library_dirs -L${OXCORE_STDOLE2_DIR})
  endif()
  # widl names its input in the files it writes: it is given the IDL's own
  # name, from its folder.
  add_custom_command(
    OUTPUT "${gen}/${base}.h" "${gen}/${base}_i.c" "${gen}/${base}.tlb"
    COMMAND "${OXCORE_WIDL}" ${_oxcore_widl_target}
      -I${idl_dir} -I${OXCORE_IDL_DIR} -I${OXCORE_SYSTEM_IDL_DIR} ${library_dirs}
      -h -H "${gen}/${base}.h"
      -u -U "${gen}/${base}_i.c"
      -t -T "${gen}/${base}.tlb"
      ${idl_name}
    WORKING_DIRECTORY "${idl_dir}"
    DEPENDS "${idl}" "${OXCORE_IDL_DIR}/OxCoreLib.idl" "${OXCORE_IDL_DIR}/OxCoreLib.tlb"
    COMMENT "widl: ${idl_name} -> ${base}.h, ${base}_i.c, ${base}.tlb"
    VERBATIM)

  file(CONFIGURE OUTPUT "${gen}/${target}.rc" CONTENT "1 TYPELIB \"${gen}/${base}.tlb\"\n" @ONLY)
  set_source_files_properties("${gen}/${target}.rc" PROPERTIES OBJECT_DEPENDS "${gen}/${base}.tlb")

  if(C_DEF)
    get_filename_component(def "${C_DEF}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  else()
    # i686 decorates STDAPICALLTYPE functions with their argument bytes; the
    # exports must carry the plain names the runtime looks up.
    set(def "${gen}/${target}.def")
    if(OxCore_ARCH STREQUAL "i686")
      set(exports "  DllGetClassObject = DllGetClassObject@12 PRIVATE\n  DllCanUnloadNow = DllCanUnloadNow@0 PRIVATE\n")
    else()
      set(exports "  DllGetClassObject PRIVATE\n  DllCanUnloadNow PRIVATE\n")
    endif()
    file(CONFIGURE OUTPUT "${def}" CONTENT "EXPORTS\n${exports}" @ONLY)
  endif()

  add_library(${target}_idl STATIC "${gen}/${base}_i.c" "${gen}/${base}.h")
  target_include_directories(${target}_idl PUBLIC "${gen}")
  target_link_libraries(${target}_idl PUBLIC OxCore::sdk)

  add_library(${target} MODULE ${C_SOURCES} "${gen}/${base}.h" "${gen}/${target}.rc" "${def}")
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
  target_link_libraries(${target} PRIVATE ${target}_idl OxCore::comkit_dllentry)
  target_link_options(${target} PRIVATE -static)

  if(C_MODULE)
    set(module "${C_MODULE}")
  else()
    string(TOLOWER "${target}" module)
  endif()
  target_compile_definitions(${target} PRIVATE "OXCORE_MODULE_NAME=L\"${module}\"")
  set_target_properties(${target} PROPERTIES OXCORE_MODULE_NAME "${module}")
  if(C_LOCALES)
    get_filename_component(locales "${C_LOCALES}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_target_properties(${target} PROPERTIES OXCORE_LOCALES "${locales}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_directory "${locales}" "$<TARGET_FILE_DIR:${target}>/modules/${module}/languages"
      VERBATIM)
  endif()
endfunction()

function(oxcore_stage_application target)
  cmake_parse_arguments(S "" "DIRECTORY;LANGUAGES" "COMPONENTS;PROGRAMS;FILES" ${ARGN})
  if(S_UNPARSED_ARGUMENTS OR NOT S_DIRECTORY)
    message(FATAL_ERROR "oxcore_stage_application(${target} DIRECTORY <dir> ...): ${S_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(dir "${S_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(S_LANGUAGES)
    get_filename_component(languages "${S_LANGUAGES}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  else()
    set(languages "${OXCORE_IDL_DIR}/languages")
  endif()

  set(commands
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}/languages"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${dir}/runtime.xml" "${dir}/default.oxreg"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${OXCORE_RUNTIME_FILES} "${OXCORE_HOST}" "${OXCORE_REG_TOOL}" "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${languages}" "${dir}/languages")
  foreach(component IN LISTS S_COMPONENTS)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:${component}>" "${dir}")
    get_target_property(locales ${component} OXCORE_LOCALES)
    get_target_property(module ${component} OXCORE_MODULE_NAME)
    if(locales AND module)
      list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_directory "${locales}" "${dir}/modules/${module}/languages")
    endif()
  endforeach()
  foreach(program IN LISTS S_PROGRAMS)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:${program}>" "${dir}")
  endforeach()
  set(files "")
  foreach(file IN LISTS S_FILES)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${file}")
  endforeach()
  if(files)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${files} "${dir}")
  endif()

  add_custom_target(${target} ALL ${commands}
    COMMENT "Staging the application directory ${dir}"
    VERBATIM)
  if(S_COMPONENTS OR S_PROGRAMS)
    add_dependencies(${target} ${S_COMPONENTS} ${S_PROGRAMS})
  endif()
endfunction()
