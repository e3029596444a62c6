# Included by src/CMakeLists.txt for the Win32 + WebView2 engine: COM for the
# runtime, the in-memory stream of served files, the title bar's dark mode.
target_link_libraries(orbel_shell PUBLIC ole32 uuid shlwapi dwmapi)
