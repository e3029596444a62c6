#include "core/runtime_check.hpp"

#include <string>

namespace orbel {

std::expected<void, Error> checkRuntime(RuntimeInstallSteps& steps)
{
    const RuntimeState state = steps.probe();
    if (state == RuntimeState::Ready)
        return {};
    const auto text = state == RuntimeState::Outdated ? RuntimeOutdatedText : RuntimeMissingText;
    if (!steps.askToInstall(text))
        return std::unexpected(Error{std::string(RuntimeNotInstalledText)});

    const auto exitCode = steps.downloadAndRunInstaller();
    if (!exitCode) {
        steps.showError(exitCode.error().message);
        return std::unexpected(exitCode.error());
    }
    if (*exitCode != 0)
        steps.showError(RuntimeInstallFailedText);
    // An installer may report success and still leave nothing usable (or
    // report a failure after all went well): what is installed decides.
    if (steps.probe() != RuntimeState::Ready)
        return std::unexpected(Error{std::string(RuntimeNotInstalledText)});
    return {};
}

} // namespace orbel
