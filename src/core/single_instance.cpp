/*
 * Turns a launch notice into the compact JSON hand-over message and back; decoding returns nullopt
 * on malformed or oversized input instead of throwing.
 */
#include "core/single_instance.hpp"

#include <nlohmann/json.hpp>

namespace orbel {

std::string encodeNotice(const LaunchNotice& notice)
{
    // Invalid UTF-8 in an argument is replaced, so dump does not throw on it.
    return nlohmann::json{{"args", notice.args}, {"cwd", notice.workingDirectory}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<LaunchNotice> decodeNotice(std::string_view message)
{
    if (message.size() > MaxNoticeBytes)
        return std::nullopt;
    const auto j = nlohmann::json::parse(message, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto args = j.find("args");
    const auto cwd = j.find("cwd");
    if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string())
        return std::nullopt;
    LaunchNotice notice;
    for (const auto& a : *args) {
        // A single non-string argument rejects the whole notice.
        if (!a.is_string())
            return std::nullopt;
        notice.args.push_back(a.get<std::string>());
    }
    notice.workingDirectory = cwd->get<std::string>();
    return notice;
}

} // namespace orbel
