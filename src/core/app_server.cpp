// The bound methods of server reachability, version identity and the update check.
#include "core/app.hpp"
#include "core/health.hpp"
#include "core/update_check.hpp"
#include "core/version.hpp"

#include <orbel/build_config.hpp>

namespace orbel {

ServerHealth App::CheckServerHealth(const std::string& url) { return probeServer(url); }

std::vector<ServerHealth> App::CheckCandidateServers()
{
    // Strictly one after another, in the table's order of preference.
    std::vector<ServerHealth> results;
    results.reserve(config::Endpoints.size());
    for (const auto& endpoint : config::Endpoints) {
        ServerHealth health = CheckServerHealth(std::string(endpoint.url));
        health.Name = endpoint.name;
        results.push_back(std::move(health));
    }
    return results;
}

std::string App::GetAppVersion() { return getRunningAppVersion().text; }

std::int64_t App::GetCurrentAppVersionCode() { return getRunningAppVersion().code; }

std::expected<UpdateCheckResponse, Error> App::CheckForUpdate()
{
    return checkForUpdate(config::PrimaryServerOrigin, getRunningAppVersion().text);
}

} // namespace orbel
