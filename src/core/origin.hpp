#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// The origin of an address: scheme, "://", host and, when the address names
// one, ":" and port. Empty when the address has no "scheme://host" form
// (about:blank, data: URLs).
std::string originOf(std::string_view url);

// Origins whose documents may talk to the native side.
class AllowedOrigins {
public:
    // `ownOrigin` is the shell's origin of the launcher page, always allowed.
    // `list` is comma-separated; entries are trimmed of blanks and of one
    // trailing "/", and empty entries are dropped.
    AllowedOrigins(std::string_view ownOrigin, std::string_view list);

    // Exact text match; no normalisation of case or default ports.
    bool allows(std::string_view origin) const;
    bool allowsUrl(std::string_view url) const { return allows(originOf(url)); }
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};

} // namespace orbel
