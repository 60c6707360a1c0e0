# 32-bit Windows (i686) with Debian's MinGW-w64: cmake --preset windows-x86.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALVERIN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
