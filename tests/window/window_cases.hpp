#pragma once

// The mini layouts as a user sees them on a 1920 × 1080 screen at 100 %,
// shared by the native window tests of both systems.
namespace orbel::testing {

struct MiniCase {
    const char* mode;
    int width, height;
    int x, y;
};

inline constexpr MiniCase kMiniCases[] = {
    {"compact", 480, 270, 1416, 740},
    {"portrait", 340, 530, 1556, 480},
    {"playlist", 680, 520, 1216, 490},
    {"", 480, 270, 1416, 740},
    {"Portrait", 480, 270, 1416, 740},   // case-sensitive
    {"playlist ", 480, 270, 1416, 740},  // compared whole
    {"bogus", 480, 270, 1416, 740},
};

inline constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

} // namespace orbel::testing
