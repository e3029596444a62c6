#pragma once

#include <chrono>
#include <string_view>

#include "core/window_control.hpp"

namespace orbel {

class App;

// The pure rules of mini mode and window activation; the App methods that
// apply them live in app_window.cpp. Every function here is pure and any
// thread may call it.

inline constexpr std::string_view kMainWindowTitle = "Orbel";

struct WindowSize {
    int width;
    int height;
};

struct WindowPosition {
    int x;
    int y;
};

inline constexpr WindowSize kMiniMinimumSize{280, 200};
inline constexpr WindowSize kMainMinimumSize{1024, 720};
inline constexpr WindowSize kMainSize{1400, 900};
inline constexpr int kMiniRightMargin = 24;
inline constexpr int kMiniBottomMargin = 70;
// Placement coordinate used instead of a negative one (a screen too small).
inline constexpr int kMiniFallbackCoordinate = 100;
inline constexpr ScreenSize kFallbackScreen{1920, 1080};

inline constexpr int kInstallerAttempts = 20;
inline constexpr std::chrono::milliseconds kInstallerInterval{200};
inline constexpr std::chrono::milliseconds kTopmostReleaseDelay{150};

inline constexpr std::string_view kEnterMiniModeEvent = "ENTER_MINI_MODE_TRIGGERED";
inline constexpr std::string_view kRestoreMainWindowEvent = "RESTORE_MAIN_WINDOW";

// Outer size of the mini window for a layout name: "portrait", "playlist",
// and the compact layout for every other text (compared whole and exactly).
WindowSize miniLayout(std::string_view mode);

// Top-left corner of the mini window: bottom-right of the screen less the
// margins; a negative coordinate becomes 100, each on its own.
WindowPosition miniPlacement(ScreenSize screen, WindowSize mini);

// The screen size a platform reported, with 1920 × 1080 standing in for a
// dimension the system could not give (0), each on its own.
ScreenSize screenOrFallback(int width, int height);

} // namespace orbel
