# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant, so
# std::thread and std::mutex work). Programs built this way run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PARLUNE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PARLUNE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PARLUNE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PARLUNE_MINGW_PREFIX}-windres)

# Only the cross toolchain's own headers and libraries; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PARLUNE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no libstdc++, libgcc or winpthread DLLs to find at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
