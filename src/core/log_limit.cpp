/*
 * Rate-limits log lines with a token bucket. Each admitted line spends one token, and elapsed time
 * earns tokens back at one per interval, up to the burst. A count of refused lines is appended to
 * the next admitted one.
 */
#include "core/log_limit.hpp"

#include <algorithm>

namespace orbel {

LogLimit::LogLimit(std::size_t burst, Clock::duration interval)
    : m_burst(std::max<std::size_t>(burst, 1)), m_interval(interval), m_tokens(static_cast<double>(m_burst))
{}

std::string LogLimit::admit(std::string_view text, Clock::time_point now)
{
    if (m_started && now > m_last && m_interval.count() > 0) {
        // Example: with burst 5 and interval 1 s, five lines at once pass, a sixth is left out,
        // and 1.5 s later 1.5 tokens have come back.
        const double earned = std::chrono::duration<double>(now - m_last) / m_interval;
        m_tokens = std::min(static_cast<double>(m_burst), m_tokens + earned);
    }
    if (!m_started || now > m_last)
        m_last = now;
    m_started = true;
    if (m_tokens < 1.0) {
        ++m_leftOut;
        return {};
    }
    m_tokens -= 1.0;
    std::string line(text);
    if (m_leftOut) {
        line += " (" + std::to_string(m_leftOut) + (m_leftOut == 1 ? " similar line" : " similar lines") +
                " left out before)";
        m_leftOut = 0;
    }
    return line;
}

} // namespace orbel
