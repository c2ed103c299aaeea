# The sources of xparam.dll that build on any system: trees, values, text
# formats and the XML reader and writer. Windows adds module.cpp (the exports)
# and file_io_win.cpp; a native build (tools, fuzzing) adds file_io_posix.cpp
# (XPARAM_NATIVE_FILE_SOURCE). Include dirs: XPARAM_INCLUDE_DIR and
# XPARAM_SOURCE_DIR.
set(XPARAM_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/src)
set(XPARAM_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
set(XPARAM_PORTABLE_SOURCES
  ${XPARAM_SOURCE_DIR}/base64.cpp
  ${XPARAM_SOURCE_DIR}/doc_reader.cpp
  ${XPARAM_SOURCE_DIR}/doc_writer.cpp
  ${XPARAM_SOURCE_DIR}/node.cpp
  ${XPARAM_SOURCE_DIR}/node_arena.cpp
  ${XPARAM_SOURCE_DIR}/scratch_text.cpp
  ${XPARAM_SOURCE_DIR}/shared_buffer.cpp
  ${XPARAM_SOURCE_DIR}/spare_block.cpp
  ${XPARAM_SOURCE_DIR}/text_format.cpp
  ${XPARAM_SOURCE_DIR}/tree_parser.cpp
  ${XPARAM_SOURCE_DIR}/utf.cpp
  ${XPARAM_SOURCE_DIR}/value.cpp
  ${XPARAM_SOURCE_DIR}/xml_names.cpp)
set(XPARAM_NATIVE_FILE_SOURCE ${XPARAM_SOURCE_DIR}/file_io_posix.cpp)
