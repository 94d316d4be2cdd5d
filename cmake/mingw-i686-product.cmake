# Cross build of the shipped zelvane.exe: MinGW-w64's win32 thread model. The
# program has one thread, and the posix model would link winpthread, which
# needs Windows Vista (GetTickCount64) and adds about 26 KB. The tests and the
# time server keep the posix model of mingw-i686.cmake for their threads.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
