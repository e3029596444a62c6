/*
 * Picks "x11" whenever DISPLAY is set, Wayland or not; otherwise fails, with text telling a
 * Wayland-only session apart from no display at all.
 */
#include "shell/gtk/display_backend.hpp"

namespace orbel {

std::expected<std::string, Error> chooseDisplayBackend(const DisplayEnvironment& environment)
{
    if (!environment.display.empty())
        return "x11";
    if (!environment.waylandDisplay.empty())
        return std::unexpected(Error{"no X display: this Wayland session offers no XWayland (DISPLAY is not set), "
                                     "and Orbel's window functions need X11"});
    return std::unexpected(Error{"no display: DISPLAY is not set"});
}

} // namespace orbel
