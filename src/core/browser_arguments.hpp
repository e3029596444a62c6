#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbel {

// The variable through which the web engine takes extra command-line arguments.
inline constexpr std::string_view BrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The user agent of the web view (the page and everything in its frame). It
// carries its own fixed version, not the executable's.
inline constexpr std::string_view WebViewUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 OrbelNativeApp/1.2.3 (Windows; DesktopClient)";

// The fixed argument text handed to the web engine.
const std::string& webEngineArguments();

// The variable's new value given its current one: the argument text alone when
// unset or empty, else the current value, one space and the argument text.
std::string extendBrowserArguments(std::optional<std::string_view> current);

// Extends the variable in the process environment (inherited by processes
// started later). A failure to set it is ignored.
void applyBrowserArguments();

} // namespace orbel
