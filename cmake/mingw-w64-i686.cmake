# Cross-building for 32-bit Windows with Debian's mingw-w64. The posix-thread
# compilers: GCC 12's win32-thread ones have no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

# The dependencies' prefix (tools/windows-deps.sh), searched before the
# compiler's own root; never the build machine's libraries.
set(RAFTLAMP_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows dependencies")
set(CMAKE_FIND_ROOT_PATH ${RAFTLAMP_WINDOWS_DEPS} /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only pkg-config files of the prefix. The guard: try_compile reads this file
# again, in the same process, without the cache.
if(RAFTLAMP_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} ${RAFTLAMP_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
