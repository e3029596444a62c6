/*
 * Checks the pure mini-mode arithmetic with table-driven cases. miniLayout maps a layout name to a
 * window size, miniPlacement puts that size at the bottom right of a screen, and screenOrFallback
 * replaces unusable screen dimensions. The last test chains all three the way an entry on a screen
 * that reports 0 × 0 would.
 */
#include <gtest/gtest.h>

#include "core/mini_mode.hpp"

namespace orbel {
namespace {

TEST(MiniLayout, SizeByModeText)
{
    struct Case {
        const char* mode;
        WindowSize size;
    };
    // Only the three exact names get their own size. Any other text falls back to the compact 480
    // × 270, including empty text, changed case and added spaces or letters.
    const Case cases[] = {
        {"compact", {480, 270}},
        {"portrait", {340, 530}},
        {"playlist", {680, 520}},
        {"", {480, 270}},
        {"Portrait", {480, 270}},   // case-sensitive
        {"playlist ", {480, 270}},  // compared whole
        {" portrait", {480, 270}},
        {"PLAYLIST", {480, 270}},
        {"mini", {480, 270}},
        {"portraitx", {480, 270}},
    };
    for (const Case& c : cases) {
        const WindowSize got = miniLayout(c.mode);
        EXPECT_EQ(got.width, c.size.width) << '"' << c.mode << '"';
        EXPECT_EQ(got.height, c.size.height) << '"' << c.mode << '"';
    }
    // The view spans ten characters, so it differs from "portrait" even though a C string would
    // stop at the NUL.
    EXPECT_EQ(miniLayout(std::string_view("portrait\0x", 10)).width, 480) << "an embedded NUL is not the layout name";
}

TEST(MiniPlacement, BottomRightLessMarginsNegativeBecomes100)
{
    struct Case {
        ScreenSize screen;
        WindowSize mini;
        WindowPosition at;
    };
    // Each expected point is the screen size less the window size, less 24 across and 70 down:
    // 1920 − 480 − 24 = 1416 and 1080 − 270 − 70 = 740. A coordinate below zero becomes 100, as
    // 700 − 680 − 24 = −4 does, but exactly zero is kept.
    const Case cases[] = {
        {{1920, 1080}, {480, 270}, {1416, 740}},
        {{1920, 1080}, {340, 530}, {1556, 480}},
        {{1920, 1080}, {680, 520}, {1216, 490}},
        {{640, 480}, {680, 520}, {100, 100}},   // both negative
        {{700, 480}, {680, 520}, {100, 100}},   // x = -4
        {{704, 480}, {680, 520}, {0, 100}},     // zero stays
        {{1280, 500}, {480, 270}, {776, 160}},
        {{1280, 300}, {480, 270}, {776, 100}},  // only y negative
        {{400, 1080}, {480, 270}, {100, 740}},  // only x negative
        {{2560, 1440}, {480, 270}, {2056, 1100}},
    };
    for (const Case& c : cases) {
        const WindowPosition got = miniPlacement(c.screen, c.mini);
        EXPECT_EQ(got.x, c.at.x) << c.screen.width << "x" << c.screen.height << " " << c.mini.width;
        EXPECT_EQ(got.y, c.at.y) << c.screen.width << "x" << c.screen.height << " " << c.mini.width;
    }
}

TEST(ScreenOrFallback, ZeroBecomes1920x1080EachOnItsOwn)
{
    struct Case {
        int width, height;
        ScreenSize want;
    };
    // Each dimension is replaced on its own. The −1 case shows that a negative value is replaced
    // as well as zero.
    const Case cases[] = {
        {1920, 1080, {1920, 1080}},
        {0, 0, {1920, 1080}},
        {0, 768, {1920, 768}},
        {1024, 0, {1024, 1080}},
        {800, 600, {800, 600}},
        {-1, 600, {1920, 600}},
    };
    for (const Case& c : cases) {
        const ScreenSize got = screenOrFallback(c.width, c.height);
        EXPECT_EQ(got.width, c.want.width) << c.width << "x" << c.height;
        EXPECT_EQ(got.height, c.want.height) << c.width << "x" << c.height;
    }
    // With 0 from the system the compact window lands where a 1920 × 1080 screen puts it.
    const WindowPosition at = miniPlacement(screenOrFallback(0, 0), miniLayout("compact"));
    EXPECT_EQ(at.x, 1416);
    EXPECT_EQ(at.y, 740);
}

} // namespace
} // namespace orbel
