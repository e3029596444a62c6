add_library(orbel_warnings INTERFACE)
target_compile_options(orbel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wformat=2 -Wimplicit-fallthrough -Wsuggest-override
  -Wnon-virtual-dtor -Wcast-qual -Wundef)
if(ORBEL_WERROR)
  target_compile_options(orbel_warnings INTERFACE -Werror)
endif()
if(ORBEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(WIN32)
  # Orbel.exe and the test programs must run on a bare Windows: no mingw DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()
