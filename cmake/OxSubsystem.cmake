# One static library per folder under src/, each checked against the level
# table src/Levels.cmake at build time.
#
#   ox_add_subsystem(<folder> [USES <lower folders>...] [LIBS <other libraries>...])
#
# builds oxcore_<folder> from src/<folder>/*.cpp, links the libraries of the
# folders it USES (each must be on a lower level), comkit and oxcore_idl, and
# makes the library wait for the include check of its folder. A new
# subsystem is a folder with a CMakeLists.txt calling this, a line in
# src/Levels.cmake and an add_subdirectory in src/CMakeLists.txt; OxCore.dll
# links every subsystem library.

set(OX_SRC_DIR ${CMAKE_SOURCE_DIR}/src)
set(OX_LEVELS_FILE ${OX_SRC_DIR}/Levels.cmake)
set(OX_CHECK_LEVELS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckIncludeLevels.cmake)
include(${OX_LEVELS_FILE})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OX_LEVELS_FILE})

function(ox_subsystem_level folder out)
  foreach(entry ${OX_SUBSYSTEM_LEVELS})
    if(entry MATCHES "^${folder}=([0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "src/${folder} has no level: add it to src/Levels.cmake")
endfunction()

# ox_check_levels(<target> <folder>): <target> builds only after the files of
# src/<folder> passed the include check. The check reruns when one of them
# (or the table) changes, so an unchanged tree costs nothing.
function(ox_check_levels target folder)
  ox_subsystem_level(${folder} _unused)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
    ${OX_SRC_DIR}/${folder}/*.h ${OX_SRC_DIR}/${folder}/*.hpp ${OX_SRC_DIR}/${folder}/*.inl
    ${OX_SRC_DIR}/${folder}/*.c ${OX_SRC_DIR}/${folder}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/levels/${folder}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${OX_SRC_DIR} -DFOLDER=${folder}
      -DLEVELS=${OX_LEVELS_FILE} -DSTAMP=${stamp} -P ${OX_CHECK_LEVELS_SCRIPT}
    DEPENDS ${files} ${OX_LEVELS_FILE} ${OX_CHECK_LEVELS_SCRIPT}
    COMMENT "Checking that the includes of src/${folder} point down"
    VERBATIM)
  add_custom_target(${target}_levels DEPENDS ${stamp})
  add_dependencies(${target} ${target}_levels)
endfunction()

function(ox_add_subsystem folder)
  cmake_parse_arguments(S "" "" "USES;LIBS" ${ARGN})
  ox_subsystem_level(${folder} level)
  foreach(used ${S_USES})
    ox_subsystem_level(${used} used_level)
    if(NOT used_level LESS level)
      message(FATAL_ERROR "src/${folder} (level ${level}) cannot use ${used} (level ${used_level}): see src/Levels.cmake")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${OX_SRC_DIR}/${folder}/*.cpp)
  add_library(oxcore_${folder} STATIC ${sources})
  target_include_directories(oxcore_${folder} PUBLIC ${OX_SRC_DIR})
  list(TRANSFORM S_USES PREPEND oxcore_)
  target_link_libraries(oxcore_${folder} PUBLIC ${S_USES} comkit oxcore_idl ${S_LIBS})
  ox_check_levels(oxcore_${folder} ${folder})
  set_property(GLOBAL APPEND PROPERTY OX_SUBSYSTEM_LIBRARIES oxcore_${folder})
endfunction()
