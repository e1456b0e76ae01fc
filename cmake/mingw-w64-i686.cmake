# Cross build for 32-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and friends need), e.g.
#   cmake --preset windows && cmake --build --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KESTAL_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTAL_MINGW_TRIPLE}-windres)

# NOTE: stb is header-only, so the build machine's /usr/include/stb serves the cross build
# too. Searching the host's /usr/include itself would hand that folder to the compiler and
# put glibc's headers before mingw's, so the toolchain offers a folder that holds nothing
# but a link to stb, as one more root to search under.
set(KESTAL_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
if(EXISTS /usr/include/stb AND NOT EXISTS "${KESTAL_HOST_HEADERS}/include/stb")
  file(MAKE_DIRECTORY "${KESTAL_HOST_HEADERS}/include")
  file(CREATE_LINK /usr/include/stb "${KESTAL_HOST_HEADERS}/include/stb" SYMBOLIC)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KESTAL_MINGW_TRIPLE} "${KESTAL_HOST_HEADERS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest and custom commands run the Windows programs built here.
find_program(KESTAL_WINE wine)
if(KESTAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KESTAL_WINE}")
endif()
