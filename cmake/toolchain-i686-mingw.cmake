set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OX_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
# 32-bit programs run under Debian's 32-bit Wine (wine32:i386) in a win32 prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
set(OX_WINEARCH win32)
# Windows keeps 32-bit stacks only 4-byte aligned, and code entered from
# outside (a host, a thread's start) may run so; GCC assumes 16 bytes and
# spills SSE values to aligned slots, which then fault. Every function that
# needs the alignment makes it itself.
#
# SSE2 is required, as Windows 8 and later require it themselves. The XML
# and GUID readers read sixteen bytes at a time with it; behind a run-time
# processor check those functions could not be inlined into their callers.
# Floating point stays on the x87 unit unless a function asks otherwise.
set(CMAKE_C_FLAGS_INIT "-mstackrealign -msse2")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign -msse2")
