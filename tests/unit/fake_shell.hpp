/*
 * RecordingShell implements ShellContext by appending a text name for each requested operation,
 * with its arguments, to calls, so a test can compare the whole sequence at once. The getters
 * return the fullscreen and minimised fields. setFullscreen stores its argument, so a later
 * isFullscreen reports it. quit also writes a line to standard error for death tests to match.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/shell_context.hpp"

namespace orbel::testing {

// Records the shell operations App asks for, in order.
class RecordingShell final : public ShellContext {
public:
    std::vector<std::string> calls;
    // Updated by setFullscreen, so toggling tests see the state they set.
    bool fullscreen = false;
    bool minimised = false;
    bool keepOpen = false;

    bool isFullscreen() override { calls.push_back("isFullscreen"); return fullscreen; }
    void setFullscreen(bool on) override { calls.push_back(on ? "setFullscreen(on)" : "setFullscreen(off)"); fullscreen = on; }
    // minimised is only read here, and tests set it beforehand.
    bool isMinimised() override { calls.push_back("isMinimised"); return minimised; }
    void setSize(int w, int h) override { calls.push_back("setSize(" + std::to_string(w) + "," + std::to_string(h) + ")"); }
    void setMinSize(int w, int h) override { calls.push_back("setMinSize(" + std::to_string(w) + "," + std::to_string(h) + ")"); }
    void setPosition(int x, int y) override { calls.push_back("setPosition(" + std::to_string(x) + "," + std::to_string(y) + ")"); }
    // The screen is always reported as 1920 by 1080.
    ScreenSize screenSize() override { calls.push_back("screenSize"); return {1920, 1080}; }
    void centre() override { calls.push_back("centre"); }
    void unminimise() override { calls.push_back("unminimise"); }
    void show() override { calls.push_back("show"); }
    void setAlwaysOnTop(bool on) override { calls.push_back(on ? "setAlwaysOnTop(on)" : "setAlwaysOnTop(off)"); }
    // The name and items are joined with commas, e.g. name "X" with items {"1","2"} records
    // "emitEvent(X,1,2)".
    void emitEvent(std::string_view name, std::vector<std::string> items) override
    {
        std::string c = "emitEvent(" + std::string(name);
        for (const auto& i : items)
            c += "," + i;
        calls.push_back(c + ")");
    }
    // Death tests read this line from the child's standard error.
    void quit() override { calls.push_back("quit"); std::fputs("shell quit requested\n", stderr); }
};

} // namespace orbel::testing
