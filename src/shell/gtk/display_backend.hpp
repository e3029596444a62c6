#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel {

// The display variables of the environment the client starts in; empty for
// a variable that is unset.
struct DisplayEnvironment {
    std::string_view display;         // DISPLAY
    std::string_view waylandDisplay;  // WAYLAND_DISPLAY
};

// The toolkit backend the engine allows before the toolkit starts. Window
// control speaks X11 only, so the answer is "x11" whenever an X display is
// named, on a Wayland desktop too (its X server, XWayland), whatever
// GDK_BACKEND asks for. Without one the error says why the client cannot
// start there. Pure; any thread.
std::expected<std::string, Error> chooseDisplayBackend(const DisplayEnvironment& environment);

} // namespace orbel
