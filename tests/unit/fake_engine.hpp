#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shell.hpp"
#include "core/shell_engine.hpp"

namespace orbel::testing {

// An engine without a web engine: the test thread plays the user-interface
// thread and runs what was posted to it with runPosted/waitForScript.
class FakeEngine final : public ShellEngine {
public:
    std::vector<std::string> scripts;      // evaluated in the top document
    std::vector<std::string> navigations;  // started by the host
    std::vector<std::string> shown;
    std::string bridgeScript;
    bool loopQuit = false;
    std::atomic<int> stateReadsOffUi{0};  // window-state reads made off the test (UI) thread

    std::string ownOrigin() const override { return "app://orbel"; }
    std::string pageChannel() const override { return "() => (text) => {}"; }
    std::expected<void, Error> start() override { return {}; }
    std::expected<void, Error> open(ShellHost&, const ShellConfig&, const std::string& script) override
    {
        bridgeScript = script;
        return {};
    }
    WindowHandle nativeWindow() const override { return 0; }
    void runLoop() override {}
    void postToUi(std::function<void()> task) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_posted.push_back(std::move(task));
        }
        m_wake.notify_all();
    }
    bool onUiThread() const override { return std::this_thread::get_id() == m_ui; }
    void navigate(const std::string& url) override { navigations.push_back(url); }
    void evaluateInTop(const std::string& script) override { scripts.push_back(script); }
    void quitLoop() override { loopQuit = true; }

    bool isFullscreen() override { return stateRead(); }
    void setFullscreen(bool) override {}
    bool isMinimised() override { return stateRead(); }
    void setSize(int, int) override {}
    void setMinSize(int, int) override {}
    void setPosition(int, int) override {}
    ScreenSize screenSize() override { return {1920, 1080}; }
    void centre() override {}
    void unminimise() override {}
    void show() override { shown.push_back("show"); }
    void setAlwaysOnTop(bool) override {}

    // Runs the tasks posted so far, on the calling (test) thread.
    void runPosted()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_posted);
        }
        for (auto& t : tasks)
            t();
    }
    // Runs posted tasks until `done` holds or `limit` passed.
    template <typename Predicate>
    bool runUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            runPosted();
            if (done())
                return true;
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_until(lock, deadline, [this] { return !m_posted.empty(); }))
                return done();
        }
    }

private:
    bool stateRead()
    {
        if (!onUiThread())
            ++stateReadsOffUi;
        return false;
    }

    std::thread::id m_ui = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_posted;
};

} // namespace orbel::testing
