# Shared by the MinGW-w64 toolchain files: Debian's -posix compilers (their C++ runtime has
# std::thread and std::mutex), every program linked -static so that it needs no MinGW runtime DLL
# beside it, only the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${TALVERIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVERIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVERIN_MINGW_TRIPLE}-windres)
find_program(CMAKE_DLLTOOL ${TALVERIN_MINGW_TRIPLE}-dlltool)
find_program(CMAKE_OBJDUMP ${TALVERIN_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVERIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
