/*
 * Gives tests a ShellContext that does no window work. Most operations append a text line to a
 * shared log, and minimum size and always-on-top are also kept as state so tests can check what
 * mini mode left behind. One mutex guards both the log and that state, and the accessors return
 * copies taken under it, so a test can read while other threads call into the shell. eventually
 * polls a condition for tests whose effects arrive on other threads.
 */
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shell_context.hpp"

namespace orbel::testing {

// A shell context that records every operation as a line of text and keeps
// the window state that mini mode must leave consistent.
class RecordingShell final : public ShellContext {
public:
    bool isFullscreen() override { return note("isFullscreen"), false; }
    void setFullscreen(bool on) override { note(on ? "fullscreen on" : "fullscreen off"); }
    bool isMinimised() override { return note("isMinimised"), false; }
    void setSize(int w, int h) override { note("size " + std::to_string(w) + "x" + std::to_string(h)); }
    // The minimum and its log line change under one lock, so a reader never sees the new minimum
    // without its entry, or the reverse.
    void setMinSize(int w, int h) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_minWidth = w;
            m_minHeight = h;
            m_ops.push_back("minSize " + std::to_string(w) + "x" + std::to_string(h));
        }
        // The yield comes after the lock is released, so a yielding thread never holds the mutex
        // while others wait.
        jitter();
    }
    void setPosition(int x, int y) override { note("position " + std::to_string(x) + "," + std::to_string(y)); }
    // Not recorded: a query, asked once per entry.
    ScreenSize screenSize() override { return screen; }
    void centre() override { note("centre"); }
    void unminimise() override { note("unminimise"); }
    void show() override { note("show"); }
    // Same pattern as setMinSize: the flag and the "top on"/"top off" line are updated together.
    void setAlwaysOnTop(bool on) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_topmost = on;
            m_ops.push_back(on ? "top on" : "top off");
        }
        jitter();
    }
    void emitEvent(std::string_view name, std::vector<std::string> items) override
    {
        std::string line = "emit " + std::string(name);
        for (const auto& item : items)
            line += " " + item;
        note(line);
    }
    void quit() override { note("quit"); }

    // Returns a copy, so callers can compare it after the lock is gone while other threads keep
    // appending.
    std::vector<std::string> ops()
    {
        std::lock_guard lock(m_mutex);
        return m_ops;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_ops.clear();
    }
    bool topmost()
    {
        std::lock_guard lock(m_mutex);
        return m_topmost;
    }
    std::pair<int, int> minSize()
    {
        std::lock_guard lock(m_mutex);
        return {m_minWidth, m_minHeight};
    }
    // Yields inside operations so overlapping calls interleave more.
    bool interleave = false;
    // Returned as is by screenSize; tests can set it before an entry to try other screens.
    ScreenSize screen{1920, 1080};

private:
    void note(std::string line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ops.push_back(std::move(line));
        }
        jitter();
    }
    void jitter()
    {
        if (interleave)
            std::this_thread::yield();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_ops;
    bool m_topmost = false;
    // Starts at 300 × 200, the same minimum the Win32 fixture resets to before each test.
    int m_minWidth = 300, m_minHeight = 200;
};

// Polls until the condition holds or the time is up; tests fail on timeout.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that became true during the final 5 ms
    // sleep still counts.
    return condition();
}

} // namespace orbel::testing
