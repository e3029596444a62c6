# Windows executable resources, all from the one version setting (the project
# version): the manifest, the icon group 3 rasterised at build time from the
# logo, and the version block. They are compiled by windres into the object
# library orbel_resources; an executable links it with
#   target_link_libraries(<exe> PRIVATE orbel_resources)
if(NOT WIN32)
  return()
endif()
enable_language(RC)

find_program(ORBEL_RSVG_CONVERT rsvg-convert)
find_program(ORBEL_ICOTOOL icotool)
if(NOT ORBEL_RSVG_CONVERT OR NOT ORBEL_ICOTOOL)
  message(FATAL_ERROR "rsvg-convert (librsvg2-bin) and icotool (icoutils) are needed for the icons (run scripts/setup.sh)")
endif()

set(ORBEL_RESOURCE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/windows/resources)
set(ORBEL_RESOURCE_DIR ${PROJECT_BINARY_DIR}/resources)
set(ORBEL_LOGO_SVG ${PROJECT_SOURCE_DIR}/frontend/src/assets/logo.svg)

# Four-part version for Windows: major.minor.patch.tweak (tweak 0 unless set).
set(ORBEL_VERSION_TWEAK 0)
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  set(ORBEL_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
endif()
set(ORBEL_FILE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${ORBEL_VERSION_TWEAK}")

# Icon group: seven 32-bit images stored as PNG, 256 down to 16 pixels.
set(ORBEL_ICON_SIZES 256 128 64 48 32 24 16)
set(ORBEL_ICON_FILE ${ORBEL_RESOURCE_DIR}/orbel.ico)
set(icon_pngs)
set(icon_raw_args)
foreach(size IN LISTS ORBEL_ICON_SIZES)
  set(png ${ORBEL_RESOURCE_DIR}/icon-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORBEL_RESOURCE_DIR}
    COMMAND ${ORBEL_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${ORBEL_LOGO_SVG}
    DEPENDS ${ORBEL_LOGO_SVG}
    COMMENT "Rasterising the logo at ${size} px"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  list(APPEND icon_raw_args --raw=${png})
endforeach()
add_custom_command(
  OUTPUT ${ORBEL_ICON_FILE}
  COMMAND ${ORBEL_ICOTOOL} --create --output=${ORBEL_ICON_FILE} ${icon_raw_args}
  DEPENDS ${icon_pngs}
  COMMENT "Building the icon group"
  VERBATIM)

set(ORBEL_MANIFEST_FILE ${ORBEL_RESOURCE_DIR}/orbel.manifest)
configure_file(${ORBEL_RESOURCE_SOURCE_DIR}/orbel.manifest.in ${ORBEL_MANIFEST_FILE} @ONLY)

# The version block is a fragment of its own (version.rc.in beside these
# templates), generated into ${ORBEL_GENERATED_DIR}/orbel/version.rc by the
# version module; it is included when the tree has it.
set(ORBEL_VERSION_RC ${ORBEL_GENERATED_DIR}/orbel/version.rc)
set(resource_depends ${ORBEL_ICON_FILE} ${ORBEL_MANIFEST_FILE})
if(EXISTS ${ORBEL_RESOURCE_SOURCE_DIR}/version.rc.in AND EXISTS ${ORBEL_VERSION_RC})
  set(ORBEL_HAS_VERSION_BLOCK yes)
  set(ORBEL_VERSION_RC_INCLUDE "#include \"${ORBEL_VERSION_RC}\"")
  list(APPEND resource_depends ${ORBEL_VERSION_RC})
else()
  set(ORBEL_HAS_VERSION_BLOCK no)
  set(ORBEL_VERSION_RC_INCLUDE "// No version block in this tree yet (version.rc.in beside orbel.rc.in).")
endif()
configure_file(${ORBEL_RESOURCE_SOURCE_DIR}/orbel.rc.in ${ORBEL_RESOURCE_DIR}/orbel.rc @ONLY)

add_library(orbel_resources OBJECT ${ORBEL_RESOURCE_DIR}/orbel.rc)
set_source_files_properties(${ORBEL_RESOURCE_DIR}/orbel.rc PROPERTIES OBJECT_DEPENDS "${resource_depends}")
