# Turns the page's one HTML file into a C++ source holding its bytes.
# In: INPUT (the HTML file), OUTPUT (the .cpp to write).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string>\n\n#include \"host/server.h\"\n\nnamespace nw::host {\n\nnamespace {\nconst unsigned char kPageBytes[] = {\n${bytes}0};\n}  // namespace\n\nconst std::string& embeddedPage() {\n  static const std::string page(reinterpret_cast<const char*>(kPageBytes), ${byteCount});\n  return page;\n}\n\n}  // namespace nw::host\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
