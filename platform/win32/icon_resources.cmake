# Writes OUT, resource statements that hold the one image of the .ico file ICON as icon 30001
# (RT_ICON, type 3) and a group icon 1 (RT_GROUP_ICON, type 14) that lists it.
# Run as: cmake -DICON=<file.ico> -DOUT=<file.rc2> -P icon_resources.cmake
#
# The data go in as 16-bit words in braces, which windres and Microsoft's rc both read, so no
# binary file has to be written: CMake can't write bytes of value zero.
set(image_id 30001)

file(READ "${ICON}" ico HEX)
string(LENGTH "${ico}" ico_digits)
math(EXPR ico_size "${ico_digits} / 2")

# The little-endian number of `bytes` bytes at `at` in the file.
function(read_le out at bytes)
  set(value "")
  math(EXPR last "${at} + ${bytes} - 1")
  foreach(index RANGE ${last} ${at} -1)
    math(EXPR digit "${index} * 2")
    string(SUBSTRING "${ico}" ${digit} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The file's bytes from `at`, `count` of them, as rc words: "0xHHLL, ..." 16 to a line.
function(words out at count)
  math(EXPR digit "${at} * 2")
  math(EXPR digits "${count} * 2")
  string(SUBSTRING "${ico}" ${digit} ${digits} hex)
  string(REGEX REPLACE "(..)(..)" "0x\\2\\1, " hex "${hex}")
  string(REPEAT "0x...., " 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  string(REPLACE ", \n" ",\n" hex "${hex}")
  string(REGEX REPLACE ",[ \n]*$" "" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

if(ico_size LESS 22)
  message(FATAL_ERROR "${ICON}: too short for an .ico file")
endif()
read_le(reserved 0 2)
read_le(type 2 2)
read_le(count 4 2)
if(NOT reserved EQUAL 0 OR NOT type EQUAL 1 OR NOT count EQUAL 1)
  message(FATAL_ERROR "${ICON}: not an .ico file with exactly one image")
endif()
read_le(image_size 14 4)
read_le(image_at 18 4)
math(EXPR image_end "${image_at} + ${image_size}")
math(EXPR odd "${image_size} % 2")
if(image_end GREATER ico_size OR odd)
  message(FATAL_ERROR "${ICON}: the image's size or place is wrong")
endif()

# The group's entry is the file's directory entry with the image's id for its file offset.
words(image ${image_at} ${image_size})
words(header 0 6)
words(entry 6 12)
set(text "// Generated from ${ICON} by icon_resources.cmake; do not edit.\n")
string(APPEND text "${image_id} 3\nBEGIN\n    ${image}\nEND\n\n")
string(APPEND text "1 14\nBEGIN\n    ${header}, ${entry}, ${image_id}\nEND\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
