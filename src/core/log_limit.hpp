#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace orbel {

// Keeps a log that outside input can trigger (dropped bridge messages,
// refused navigations) from growing with the input: a burst of `burst` lines,
// then one line per `interval`. The next line written tells how many were
// left out meanwhile. Not thread-safe: one owner thread.
class LogLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogLimit(std::size_t burst = 5, Clock::duration interval = std::chrono::seconds(1));

    // The line to write for `text` at `now`, or an empty text when it is left out.
    std::string admit(std::string_view text, Clock::time_point now = Clock::now());

private:
    std::size_t m_burst;
    Clock::duration m_interval;
    double m_tokens;
    Clock::time_point m_last{};
    bool m_started = false;
    std::size_t m_leftOut = 0;
};

} // namespace orbel
