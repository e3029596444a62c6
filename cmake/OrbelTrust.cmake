# Trust in updates. Windows checks Authenticode signatures against the
# system's roots. Linux checks the appended CMS signature against one CA
# certificate embedded into the client at build time; there is no default:
# a client built without ORBEL_UPDATE_CA_CERT refuses every update.
set(ORBEL_UPDATE_CA_CERT "" CACHE FILEPATH
    "PEM file of the CA whose certificates sign Linux updates (embedded into the client)")

# orbel_add_update_trust(<target> [CA_CERT <pem>]): embeds the CA (default:
# ORBEL_UPDATE_CA_CERT) into an executable. A no-op on Windows.
function(orbel_add_update_trust target)
  cmake_parse_arguments(ARG "" "CA_CERT" "" ${ARGN})
  if(WIN32)
    return()
  endif()
  if(NOT ARG_CA_CERT)
    set(ARG_CA_CERT "${ORBEL_UPDATE_CA_CERT}")
  endif()
  if(NOT ARG_CA_CERT)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_update_ca.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPEM=${ARG_CA_CERT} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/embed_update_ca.cmake
    DEPENDS ${ARG_CA_CERT} ${PROJECT_SOURCE_DIR}/cmake/embed_update_ca.cmake
    COMMENT "Embedding the update CA into ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
