/*
 * Decides which documents may talk to the native side by comparing origin texts. originOf cuts an
 * address down to scheme and authority, and AllowedOrigins holds the shell's own origin followed
 * by the parsed list, matched by exact text.
 */
#include "core/origin.hpp"

#include <algorithm>
#include <cctype>

namespace orbel {

std::string originOf(std::string_view url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return {};
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return {};
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);  // user information is not part of the origin
    if (authority.empty())
        return {};
    return std::string(scheme) + "://" + std::string(authority);
}

namespace {

std::string_view trimBlanks(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

AllowedOrigins::AllowedOrigins(std::string_view ownOrigin, std::string_view list)
{
    // Added as given, without parsing; an empty own origin never matches because allows refuses
    // the empty text.
    m_entries.emplace_back(ownOrigin);
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view entry = trimBlanks(list.substr(0, comma));
        if (entry.ends_with('/'))
            entry.remove_suffix(1);
        if (!entry.empty())
            m_entries.emplace_back(entry);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

bool AllowedOrigins::allows(std::string_view origin) const
{
    if (origin.empty())
        return false;
    return std::find(m_entries.begin(), m_entries.end(), origin) != m_entries.end();
}

} // namespace orbel
