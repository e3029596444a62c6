/*
 * Builds the fixed argument text for the web engine and writes it into the engine's arguments
 * variable in the process environment, after any value the variable already holds.
 */
#include "core/browser_arguments.hpp"

#include "core/process.hpp"

namespace orbel {

const std::string& webEngineArguments()
{
    // Built once on first use (function-local static initialisation is thread-safe). The user
    // agent is quoted so that its spaces stay inside one argument.
    static const std::string text = std::string(
        "--enable-gpu-rasterization --enable-zero-copy --ignore-gpu-blocklist "
        "--enable-features=VaapiVideoDecoder,D3D11VideoDecoder,MediaFoundationD3D11VideoCapture,"
        "D3D11VideoProcessor,UseD3D11VideoProcessor "
        "--enable-gpu-memory-buffer-video-frames --gpu-driver-bug-workarounds=0 "
        "--user-agent=\"") + std::string(WebViewUserAgent) + "\"";
    return text;
}

std::string extendBrowserArguments(std::optional<std::string_view> current)
{
    if (!current || current->empty())
        return webEngineArguments();
    // A current value of "--a" gives "--a", one space, then the fixed text.
    return std::string(*current) + " " + webEngineArguments();
}

void applyBrowserArguments()
{
    const auto current = process::getEnv(BrowserArgumentsVariable);
    (void)process::setEnv(BrowserArgumentsVariable, extendBrowserArguments(current));
}

} // namespace orbel
