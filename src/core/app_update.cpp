// The bound methods of the update's download and hand-off.
#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/process.hpp"
#include "core/update/apply_update.hpp"

#include <orbel/build_config.hpp>

namespace orbel {
namespace {

// One update at a time, for the life of the process.
std::atomic<bool> updateUnderWay{false};

} // namespace

std::expected<std::string, Error> App::ApplyUpdate(const std::string& address)
{
    update::ApplySettings settings;
    settings.origin = std::string(config::PrimaryServerOrigin);
    settings.busy = &updateUnderWay;
    settings.progress = [this](std::uint64_t received, std::optional<std::uint64_t> total) {
        ShellContext* shell = context();
        if (!shell)
            return;
        const nlohmann::json data{{"received", received},
                                  {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)}};
        shell->emitEvent(update::ProgressEvent, {data.dump()});
    };
    settings.handOff = [this] {
        // The script waits for this process to end; the page keeps showing
        // the outcome meanwhile.
        std::thread([this] {
            std::this_thread::sleep_for(update::ExitDelay);
            if (ShellContext* shell = context())
                shell->quit();
            process::exitNow(0);
        }).detach();
    };
    return update::applyUpdate(address, settings);
}

std::expected<std::string, Error> App::UpdateAndRestart(const std::string& address) { return ApplyUpdate(address); }

} // namespace orbel
