# Writes the shader table: one row per source file below ROOT (its resource name "fileN", its own
# file name, its bytes followed by one NUL, its size without the NUL) and, in the same order, the
# row's path "folder/name". Rows are sorted by the bytes of their paths.
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.glsl ${ROOT}/*.vert ${ROOT}/*.frag)
list(SORT files COMPARE STRING CASE SENSITIVE)

set(body "// Generated from src/shaders by MakeShaderTable.cmake: do not edit.\n")
string(APPEND body "#include \"shaders/ShaderData.h\"\n\nnamespace veldra::shaders::ShaderData\n{\nnamespace\n{\n")
set(rows "")
set(paths "")
set(index 0)
foreach(path ${files})
  file(READ ${ROOT}/${path} hex HEX)
  file(SIZE ${ROOT}/${path} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${path} NAME)
  string(APPEND body "const char bytes${index}[] = { ${bytes}0x00 };\n")
  string(APPEND rows "    { \"file${index}\", \"${name}\", bytes${index}, ${size} },\n")
  string(APPEND paths "    \"${path}\",\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "} // namespace\n\nconst Row rows[] = {\n${rows}};\n\n")
string(APPEND body "const char* const paths[] = {\n${paths}};\n\nconst int count = ${index};\n}\n")

file(WRITE ${OUT} "${body}")
