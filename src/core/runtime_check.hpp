#pragma once

#include <expected>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime_version.hpp"

// The check for the system web engine that the shell makes before any window
// exists, with the engine's own English texts. The steps that touch the
// system (discovery, boxes, the installer) are a small platform interface, so
// the order of the boxes and the outcomes are tested without one.
namespace orbel {

inline constexpr std::string_view RuntimePromptTitle = "Missing Requirements";
inline constexpr std::string_view RuntimeMissingText =
    "The WebView2 runtime is required. Press Ok to download and install. "
    "Note: The installer will download silently so please wait.";
inline constexpr std::string_view RuntimeOutdatedText =
    "The WebView2 runtime needs updating. Press Ok to download and install. "
    "Note: The installer will download silently so please wait.";
inline constexpr std::string_view RuntimeErrorTitle = "Error";
inline constexpr std::string_view RuntimeInstallFailedText =
    "The runtime failed to install correctly. Please try again.";
inline constexpr std::string_view RuntimeNotInstalledText = "WebView2 runtime not installed";
inline constexpr std::string_view RuntimeInstallerFileName = "MicrosoftEdgeWebview2Setup.exe";

class RuntimeInstallSteps {
public:
    virtual ~RuntimeInstallSteps() = default;
    // Looks at what is installed now; asked again after an installer ran.
    virtual RuntimeState probe() = 0;
    // The "Missing Requirements" box with OK and Cancel; true for OK. Closing
    // the box counts as Cancel.
    virtual bool askToInstall(std::string_view text) = 0;
    // An "Error" box with the error icon; returns when it is closed.
    virtual void showError(std::string_view text) = 0;
    // Downloads the installer, runs it, waits for it and deletes it: its exit
    // code, or the download's or the start's failure with its finished text.
    virtual std::expected<int, Error> downloadAndRunInstaller() = 0;
};

// Ready: returns at once. Otherwise asks; Cancel fails with "WebView2 runtime
// not installed". OK runs the installer: a download or start failure is shown
// and returned; a non-zero exit code shows the install-failed box. Either
// way the engine is looked for again, and the check fails unless it is now
// ready: without an engine no window could be made.
std::expected<void, Error> checkRuntime(RuntimeInstallSteps& steps);

} // namespace orbel
