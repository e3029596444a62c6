#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orbel {

// A failure as the user sees it: the finished message, composed where the
// failure happened ("fixed phrase: cause").
struct Error {
    std::string message;
};

// The usual shape of a message: "phrase: cause".
inline Error withCause(std::string_view phrase, std::string_view cause)
{
    std::string message;
    message.reserve(phrase.size() + 2 + cause.size());
    message.append(phrase).append(": ").append(cause);
    return Error{std::move(message)};
}

} // namespace orbel
