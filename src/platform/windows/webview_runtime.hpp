#pragma once

// The installed web engine (the WebView2 runtime) and the start-up check for
// it. Discovery reads, in the 32-bit registry view, HKLM first and then HKCU:
//   Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}      value "pv"
//     the installed version ("94.0.992.31");
//   Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}  value "EBWebView"
//     the version folder; the engine is <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
// Without "pv" the folder's last component is the version. Nothing is cached:
// every call reads the registry and the file system afresh.

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime_version.hpp"
#include "orbel/build_config.hpp"

namespace orbel::win32 {

inline constexpr wchar_t RuntimeClientGuid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct WebViewRuntime {
    RuntimeVersion version;
    std::wstring folder;   // the version folder, as registered
    std::wstring dllPath;  // the engine DLL inside it
};

struct RuntimeDiscovery {
    RuntimeState state = RuntimeState::Missing;
    WebViewRuntime runtime;  // set for Ready and Outdated
};

// Any thread; reads only.
RuntimeDiscovery findWebViewRuntime();

// The start-up check, on the thread that will own the windows, before any
// window exists: the runtime when a new enough one is installed; otherwise
// the "Missing Requirements" box, the installer from `installerUrl` on OK,
// and the failure with its finished text ("WebView2 runtime not installed" on
// Cancel) when no usable runtime results.
// The address is a build-time setting; tests hand in a local server's.
std::expected<WebViewRuntime, Error> ensureWebViewRuntime(std::string_view installerUrl = config::RuntimeInstallerUrl);

} // namespace orbel::win32
