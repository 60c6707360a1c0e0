# 64-bit Windows (x86_64) with Debian's MinGW-w64: cmake --preset windows-x64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALVERIN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
