# quen_embed_resources(<target> NAMESPACE <ns> HEADER <name.h> FILES <files...>)
# Compiles files into <target> as a resource group: namespace <ns> with one `const char*` and
# one size per file (symbols made from the file name as JUCE's BinaryData makes them: "." and
# " " become "_", other characters outside [A-Za-z0-9_] are dropped, a leading digit gets a "_"),
# and the lists namedResourceList, originalFilenames, namedResourceListSize with the look-ups
# getNamedResource and getNamedResourceOriginalFilename. Each file's bytes are followed by a
# zero byte that its size does not count. HEADER is the include path, e.g. "synth/BinaryData.h".
set(QUEN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake)

function(quen_embed_resources target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${dir}/${ARG_HEADER})
  get_filename_component(stem ${ARG_HEADER} NAME_WE)
  set(source ${dir}/${stem}.cpp)
  string(REPLACE ";" "|" file_arg "${ARG_FILES}")
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DNAMESPACE=${ARG_NAMESPACE} -DHEADER=${header} -DINCLUDE=${ARG_HEADER} -DSOURCE=${source}
            "-DFILES=${file_arg}" -P ${QUEN_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${QUEN_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_NAMESPACE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
