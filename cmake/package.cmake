# The release archive for players: the executable, a README for players, the licence and the
# notices of what the executable holds from others. tools/package.sh makes both archives and
# their SHA256SUMS; in one build folder `cpack` makes that build's archive.
#
# NOTE: CPack's own archive generators (CMake 3.25) store the packager's user and group and the
# files' times, in the order the file system lists them, so two runs can't give the same bytes.
# The External generator only stages the files; cmake/package_archive.cmake then has
# tools/archive.py write them with a fixed order, owner and time.
#
# Each archive unpacks as a player of its system expects when unpacking it in the game's folder.
# The zip holds its files at its top: Explorer's "Extract All" makes a folder of the zip's name
# itself, and a player who extracts into the game's folder gets the launcher there. Its texts
# are named for the launcher, as they land among the game's own files. The tar.gz holds one
# top folder, as tarballs do; README.txt says first to move the launcher out of it.
if(WIN32)
  set(package_system windows-x86)
  set(package_format zip)
  set(package_readme README-windows.txt)
  set(package_flat ON)
  set(package_text_prefix kestal-launcher-)
  # Text files a player opens in Notepad.
  set(package_newlines CRLF)
else()
  set(package_system linux-${CMAKE_SYSTEM_PROCESSOR})
  set(package_format tar.gz)
  set(package_readme README-linux.txt)
  set(package_flat OFF)
  set(package_text_prefix "")
  set(package_newlines UNIX)
endif()

set(package_texts "${PROJECT_BINARY_DIR}/package-texts")
set(package_files "")
foreach(text "packaging/${package_readme}=README.txt" LICENSE=LICENSE.txt
             packaging/THIRD-PARTY-NOTICES.txt=THIRD-PARTY-NOTICES.txt)
  string(REPLACE "=" ";" text "${text}")
  list(GET text 0 from)
  list(GET text 1 to)
  configure_file("${from}" "${package_texts}/${package_text_prefix}${to}" @ONLY NEWLINE_STYLE ${package_newlines})
  list(APPEND package_files "${package_texts}/${package_text_prefix}${to}")
endforeach()
# Only in the archive: a plain `cmake --install` into the game's folder installs the executable alone.
install(FILES ${package_files} DESTINATION . COMPONENT package_texts EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME kestal-launcher)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "kestal-launcher-${PROJECT_VERSION}-${package_system}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/package_archive.cmake")
set(CPACK_COMPONENTS_ALL Unspecified package_texts)
set(CPACK_KESTAL_FORMAT ${package_format})
set(CPACK_KESTAL_FLAT ${package_flat})
set(CPACK_KESTAL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
include(CPack)
