# CPack's External generator runs this with the package's files staged under
# CPACK_TEMPORARY_DIRECTORY, one folder per component; it writes the archive
# CPACK_PACKAGE_FILE_NAME.<zip|tar.gz> with all of them under one top folder of that name, or
# at the archive's top where CPACK_KESTAL_FLAT is set.
#
# Every entry gets the time SOURCE_DATE_EPOCH, else the time of the source's last commit, so
# that the archive depends on the source alone.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_KESTAL_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed)
  if(git_failed OR epoch STREQUAL "")
    message(FATAL_ERROR "package: set SOURCE_DATE_EPOCH; the source is not a git checkout")
  endif()
endif()

set(top "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
file(REMOVE_RECURSE "${top}")
file(MAKE_DIRECTORY "${top}")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  file(COPY "${CPACK_TEMPORARY_DIRECTORY}/${component}/" DESTINATION "${top}")
endforeach()

find_program(python NAMES python3 REQUIRED)
set(archive "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.${CPACK_KESTAL_FORMAT}")
set(flat "")
if(CPACK_KESTAL_FLAT)
  set(flat --flat)
endif()
execute_process(COMMAND "${python}" "${CPACK_KESTAL_SOURCE_DIR}/tools/archive.py" ${flat} "${archive}" "${top}" "${epoch}"
                RESULT_VARIABLE archive_failed)
if(archive_failed)
  message(FATAL_ERROR "package: tools/archive.py failed: ${archive_failed}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${archive}")
# NOTE: CPack before 3.19 (Debian 11's, where the Linux archive is built) does not copy the
# built packages it is told of; the archive goes beside the .json it writes there.
if(CMAKE_VERSION VERSION_LESS 3.19)
  file(COPY "${archive}" DESTINATION "${CPACK_PACKAGE_DIRECTORY}")
endif()
