/*
 * Serialises the records handed to the page as JSON. The to_json overloads sit in the records' own
 * namespace so that nlohmann::json finds them by argument-dependent lookup, and each maps every
 * field to a fixed snake_case key.
 */
#include "core/records.hpp"

#include <nlohmann/json.hpp>

namespace orbel {

void to_json(nlohmann::json& out, const ServerHealth& h)
{
    // Every field is written, even an empty Name or Error, so the page always sees all six keys.
    out = nlohmann::json{{"url", h.URL},
                         {"name", h.Name},
                         {"available", h.Available},
                         {"status_code", h.StatusCode},
                         {"latency_ms", h.LatencyMs},
                         {"error", h.Error}};
}

void to_json(nlohmann::json& out, const UpdateCheckResponse& r)
{
    out = nlohmann::json{{"app", r.App},
                         {"platform", r.Platform},
                         {"latest_version", r.LatestVersion},
                         {"version_code", r.VersionCode},
                         {"has_update", r.HasUpdate},
                         {"download_url", r.DownloadURL},
                         {"file_name", r.FileName},
                         {"file_size", r.FileSize},
                         {"release_notes", r.ReleaseNotes},
                         {"force_update", r.ForceUpdate}};
}

} // namespace orbel
