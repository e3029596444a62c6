// Which toolkit backend the Linux client allows, from the display variables
// it starts with.
#include <gtest/gtest.h>

#include "shell/gtk/display_backend.hpp"

namespace orbel {
namespace {

TEST(DisplayBackend, AnXDisplayMeansX11OnEveryDesktop)
{
    const DisplayEnvironment cases[] = {
        {":0", ""},              // an X11 desktop
        {":0", "wayland-0"},     // a Wayland desktop with XWayland
        {":1", "/nonexistent"},  // a Wayland socket that is not there does not matter
        {"localhost:10.0", ""},  // a forwarded X display
    };
    for (const auto& environment : cases) {
        const auto backend = chooseDisplayBackend(environment);
        ASSERT_TRUE(backend.has_value()) << environment.display << " " << environment.waylandDisplay;
        EXPECT_EQ(*backend, "x11");
    }
}

TEST(DisplayBackend, WithoutAnXDisplayTheErrorNamesTheCause)
{
    const auto wayland = chooseDisplayBackend({"", "wayland-0"});
    ASSERT_FALSE(wayland.has_value());
    EXPECT_EQ(wayland.error().message, "no X display: this Wayland session offers no XWayland (DISPLAY is not set), "
                                       "and Orbel's window functions need X11");
    const auto none = chooseDisplayBackend({"", ""});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "no display: DISPLAY is not set");
}

} // namespace
} // namespace orbel
