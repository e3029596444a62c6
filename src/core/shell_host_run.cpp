// The shell's run sequence, apart from the host's rules so that what links
// the rules alone (the tests) needs no single-instance backend.
#include "core/shell_host.hpp"

#include <system_error>
#include <thread>

#include "core/app.hpp"
#include "core/process.hpp"
#include "core/window_control.hpp"

namespace orbel {

std::expected<void, Error> ShellHost::run(const LaunchNotice& self)
{
    if (!m_config.app)
        return std::unexpected(Error{"no bound object"});
    if (auto started = m_engine.start(); !started)
        return started;

    switch (claimSingleInstance(m_config.singleInstanceId, self, m_config.onSecondInstance)) {
    case InstanceClaim::HandedOver:
        process::exitNow(0);
    case InstanceClaim::NoAnswer:
        log("the running instance did not answer in time; not opening a second window");
        process::exitNow(0);
    case InstanceClaim::Unclaimed:
        log("could not claim the single-instance id; running on our own");
        break;
    case InstanceClaim::First:
        break;
    }

    if (auto opened = m_engine.open(*this, m_config, bridgeScript()); !opened)
        return opened;
    // Window control knows our own window before anything can ask for it.
    publishOwnWindow(m_engine.nativeWindow());
    m_engine.navigate(m_launcherUrl);

    // The start-up hook runs beside the loop; neither waits for the other.
    try {
        std::thread([this] { m_config.app->startup(*this); }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(Error{"cannot start the start-up task"});
    }
    m_engine.runLoop();
    return {};
}

} // namespace orbel
