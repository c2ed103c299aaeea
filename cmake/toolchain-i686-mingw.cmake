set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OX_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
# 32-bit programs run under Debian's 32-bit Wine (wine32:i386) in a win32 prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
set(OX_WINEARCH win32)
