# GoogleTest compiled from the sources Debian ships (libgtest-dev puts them in
# /usr/src/googletest), for a cross build that has no GoogleTest of its own. Provides the
# same targets as find_package(GTest): GTest::gtest and GTest::gtest_main.
set(KESTAL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
if(NOT EXISTS "${KESTAL_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest's sources are missing from ${KESTAL_GOOGLETEST_SOURCE} (Debian: libgtest-dev)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# NOTE: on MinGW GoogleTest would otherwise pick up winpthreads and take its POSIX code
# paths; its Win32 ones are the tested ones there.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory("${KESTAL_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Test programs run where no MinGW run-time DLLs are: link them in.
if(MINGW)
  target_link_options(gtest INTERFACE -static)
endif()

# GoogleTest 1.12 defines the GTest:: names itself; older sources do not.
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
