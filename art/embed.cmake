# Writes OUT, a C++ file that defines one art::<name>_<ext> per file in FILES (paths joined by '|').
# Run as: cmake -DOUT=<file> -DFILES=<a|b|...> -P embed.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated from the files in art/ by art/embed.cmake; do not edit.\n#include \"art/art.h\"\n")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" symbol)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND text "\nnamespace {\nconst unsigned char ${symbol}_bytes[] = {\n${bytes}};\n}\n"
                     "const ui::EmbeddedImage art::${symbol}{${symbol}_bytes, sizeof ${symbol}_bytes};\n")
endforeach()
# Written only where it differs, so that an unchanged embedding compiles nothing again.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
