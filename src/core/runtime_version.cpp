/*
 * Turns engine version text into four numeric parts and back, and judges registrations against a
 * minimum: judgeRuntime parses each with parseRuntimeVersion, skips unusable ones and keeps the
 * best by state, then by version.
 */
#include "core/runtime_version.hpp"

#include <charconv>

namespace orbel {

std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text)
{
    // A channel name follows the version after a blank.
    if (const auto blank = text.find(' '); blank != std::string_view::npos)
        text = text.substr(0, blank);
    if (text.empty())
        return std::nullopt;
    RuntimeVersion version;
    std::size_t index = 0;
    for (;;) {
        // A fifth dot-separated part finds no free slot, so "1.2.3.4.5" fails here at index 4.
        if (index == version.parts.size())
            return std::nullopt;
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // Only digits pass, so "-1", "+1" or "1a" fail; from_chars then rejects a value over
        // 2^32-1.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        // Unfilled trailing parts keep their zero, so "94.0" compares equal to 94.0.0.0.
        version.parts[index++] = value;
        if (dot == std::string_view::npos)
            return version;
        text.remove_prefix(dot + 1);
    }
}

std::string formatRuntimeVersion(const RuntimeVersion& version)
{
    std::string text;
    for (std::size_t i = 0; i < version.parts.size(); ++i) {
        if (i)
            text += '.';
        text += std::to_string(version.parts[i]);
    }
    return text;
}

RuntimeVerdict judgeRuntime(std::span<const RuntimeRegistration> registrations, RuntimeVersion minimum)
{
    RuntimeVerdict verdict;
    std::optional<RuntimeVersion> best;
    for (std::size_t i = 0; i < registrations.size(); ++i) {
        const auto& reg = registrations[i];
        const auto version = reg.versionText ? parseRuntimeVersion(*reg.versionText) : std::nullopt;
        // 0.0.0.0 is what an uninstalled runtime leaves behind.
        if (!version || *version == RuntimeVersion{})
            continue;
        RuntimeState state;
        if (*version < minimum)
            state = RuntimeState::Outdated;
        else if (reg.engineFilePresent)
            state = RuntimeState::Ready;
        else
            continue;
        // best is set whenever the verdict leaves Missing, so the third clause reads it only after
        // a choice. An Outdated 93.1 followed by a Ready 95.0 gives Ready; an equal version keeps
        // the earlier index, since > is strict.
        const bool better = verdict.state == RuntimeState::Missing ||
                            (state == RuntimeState::Ready && verdict.state == RuntimeState::Outdated) ||
                            (state == verdict.state && *version > *best);
        if (better) {
            verdict = {state, i};
            best = version;
        }
    }
    return verdict;
}

} // namespace orbel
