# Included by src/CMakeLists.txt for the GTK engine.
target_link_libraries(orbel_shell PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT)
