#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace orbel {

// The result of one health probe. JSON keys in the page: url, name,
// available, status_code, latency_ms, error (all six always present).
struct ServerHealth {
    std::string URL;
    std::string Name;
    bool Available = false;
    std::int64_t StatusCode = 0;
    std::int64_t LatencyMs = 0;
    std::string Error;

    bool operator==(const ServerHealth&) const = default;
};

// The update service's answer. JSON keys: app, platform, latest_version,
// version_code, has_update, download_url, file_name, file_size,
// release_notes, force_update (all ten always present).
struct UpdateCheckResponse {
    std::string App;
    std::string Platform;
    std::string LatestVersion;
    std::int64_t VersionCode = 0;
    bool HasUpdate = false;
    std::string DownloadURL;
    std::string FileName;
    std::int64_t FileSize = 0;
    std::string ReleaseNotes;
    bool ForceUpdate = false;

    bool operator==(const UpdateCheckResponse&) const = default;
};

void to_json(nlohmann::json& out, const ServerHealth& health);
void to_json(nlohmann::json& out, const UpdateCheckResponse& response);

} // namespace orbel
