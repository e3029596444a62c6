# Third-party libraries come from Debian packages; none is vendored.
find_package(Threads REQUIRED)

if(WIN32)
  # nlohmann-json is header-only: the cross build uses the host's Debian copy,
  # exposed through a folder of its own so no other host header leaks in.
  set(ORBEL_HOST_NLOHMANN /usr/include/nlohmann)
  if(NOT EXISTS ${ORBEL_HOST_NLOHMANN}/json.hpp)
    message(FATAL_ERROR "nlohmann-json3-dev is missing (run scripts/setup.sh)")
  endif()
  file(COPY ${ORBEL_HOST_NLOHMANN} DESTINATION ${PROJECT_BINARY_DIR}/host-headers)
  add_library(orbel_json INTERFACE)
  target_include_directories(orbel_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/host-headers)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(orbel_json INTERFACE)
  target_link_libraries(orbel_json INTERFACE nlohmann_json::nlohmann_json)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
endif()
