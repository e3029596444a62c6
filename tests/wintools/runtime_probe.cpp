// Test tool: the start-up check of the web engine as the shell makes it, with
// the installer's address given on the command line. Ends as the client does:
// "Error: " and the text on standard error and exit code 0 when the check
// fails; otherwise it prints the runtime it found.
//   runtime_probe.exe <installer-url>
#include <cstdio>

#include "platform/windows/utf16.hpp"
#include "platform/windows/webview_runtime.hpp"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const auto runtime = orbel::win32::ensureWebViewRuntime(argv[1]);
    if (!runtime) {
        std::fprintf(stderr, "Error: %s\n", runtime.error().message.c_str());
        return 0;
    }
    std::printf("runtime %s %s\n", orbel::formatRuntimeVersion(runtime->version).c_str(),
                orbel::win32::narrow(runtime->dllPath).c_str());
    return 0;
}
