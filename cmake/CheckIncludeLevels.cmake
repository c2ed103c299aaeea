# cmake -DSOURCE_DIR=<src> -DFOLDER=<folder> -DLEVELS=<Levels.cmake> -DSTAMP=<file> -P CheckIncludeLevels.cmake
#
# Fails when a file of src/<FOLDER> includes a header of a folder on the
# same or a higher level (see src/Levels.cmake), naming each offending line.
# Writes STAMP when every include points down.
include(${LEVELS})
foreach(entry ${OX_SUBSYSTEM_LEVELS})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 level)
  set(_level_${name} ${level})
endforeach()
if(NOT DEFINED _level_${FOLDER})
  message(FATAL_ERROR "src/${FOLDER} has no level: add it to src/Levels.cmake")
endif()
set(own ${_level_${FOLDER}})

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/${FOLDER}/*.h ${SOURCE_DIR}/${FOLDER}/*.hpp ${SOURCE_DIR}/${FOLDER}/*.inl
  ${SOURCE_DIR}/${FOLDER}/*.c ${SOURCE_DIR}/${FOLDER}/*.cpp)
set(offences "")
foreach(file ${files})
  get_filename_component(dir ${SOURCE_DIR}/${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*/")
  foreach(line ${lines})
    string(REGEX MATCH "[<\"]([^>\"]*)[>\"]" _ "${line}")
    set(path "${CMAKE_MATCH_1}")
    # Where the compiler finds it: beside the file, else from src/. Headers
    # outside src/ (comkit/, the libraries' <xparam/xparam.h>) are not the
    # subsystems'.
    if(EXISTS ${dir}/${path})
      get_filename_component(target ${dir}/${path} ABSOLUTE)
    elseif(EXISTS ${SOURCE_DIR}/${path})
      get_filename_component(target ${SOURCE_DIR}/${path} ABSOLUTE)
    else()
      continue()
    endif()
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${target})
    if(relative MATCHES "^\\.\\./")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" top "${relative}")
    if(top STREQUAL FOLDER)
      continue()
    endif()
    if(NOT DEFINED _level_${top})
      string(APPEND offences "  src/${file}: #include \"${path}\": src/${top} has no level in src/Levels.cmake\n")
    elseif(NOT _level_${top} LESS own)
      string(APPEND offences "  src/${file}: #include \"${path}\": ${FOLDER} (level ${own}) may not include ${top} (level ${_level_${top}})\n")
    endif()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "Includes must point down (src/Levels.cmake):\n${offences}")
endif()
file(WRITE ${STAMP} "")
