# orbel_embed_files(<target> OUTPUT <cpp> SYMBOL <name> FILES <path>=<file>... [DEPENDS ...])
# Generates, at build time, a C++ source that holds the given files as byte
# arrays, keyed by their path inside the embedded tree, and adds it to <target>.
function(orbel_embed_files target)
  cmake_parse_arguments(ARG "" "OUTPUT;SYMBOL" "FILES;DEPENDS" ${ARGN})
  set(inputs "")
  foreach(entry IN LISTS ARG_FILES)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND inputs "${file}")
  endforeach()
  string(REPLACE ";" "|" encoded "${ARG_FILES}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DSYMBOL=${ARG_SYMBOL} "-DFILES=${encoded}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE ${ARG_OUTPUT})
endfunction()
