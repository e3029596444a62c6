# The endpoint table and the origins, defined once. Both the native side
# (generated header) and the launcher page (generated JSON read by the page
# build) take them from here.
set(ORBEL_LOCAL_SERVER_ORIGIN "http://127.0.0.1:5002")
set(ORBEL_ENDPOINT_PATH "/orbel?native=1")
set(ORBEL_ENDPOINT_1_NAME "1순위 기본 서버")
set(ORBEL_ENDPOINT_2_NAME "2순위 보조 서버")
set(ORBEL_ENDPOINT_3_NAME "3순위 로컬 서버")

foreach(origin ORBEL_PRIMARY_SERVER_ORIGIN ORBEL_SECONDARY_SERVER_ORIGIN)
  if(NOT "${${origin}}" MATCHES "^https?://[^/?#]+$")
    message(FATAL_ERROR "${origin} must be an origin (scheme and host, no path, no trailing /): '${${origin}}'")
  endif()
endforeach()

# Written into a C++ string literal: an http(s) address without quotes, backslashes or blanks.
if(NOT "${ORBEL_RUNTIME_INSTALLER_URL}" MATCHES "^https?://[^\"\\ ]+$")
  message(FATAL_ERROR "ORBEL_RUNTIME_INSTALLER_URL must be an http or https address: '${ORBEL_RUNTIME_INSTALLER_URL}'")
endif()

set(ORBEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/core/build_config.hpp.in
               ${ORBEL_GENERATED_DIR}/orbel/build_config.hpp @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_config.json.in
               ${ORBEL_GENERATED_DIR}/build_config.json @ONLY)

# Adds every folder below the current one that has a CMakeLists.txt: test
# tiers and benchmarks each live in a folder of their own.
function(orbel_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
