# Included by src/CMakeLists.txt for the Win32/WebView2 engine: COM, memory
# streams for served files, the title bar's dark mode.
target_link_libraries(orbel_shell PUBLIC ole32 uuid shlwapi dwmapi)
