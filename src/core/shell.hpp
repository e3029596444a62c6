#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "core/embedded_tree.hpp"
#include "core/error.hpp"
#include "core/single_instance.hpp"

namespace orbel {

class App;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// What the client asks of the desktop web-view window shell. Everything not
// set here keeps the shell's default.
struct ShellConfig {
    std::string title;
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
    bool resizable = true;
    bool fullscreen = false;
    bool frameless = false;
    // Any alpha from 1 to 254 counts as opaque; 0 would make the view transparent.
    Rgba background{0, 0, 0, 255};
    std::string singleInstanceId;
    std::function<void(LaunchNotice)> onSecondInstance;
    // Comma-separated origins that may call bound methods, besides the shell's own.
    std::string allowedOrigins;
    std::span<const EmbeddedFile> files;
    std::string userAgent;
    // The bound object; its startup and BeforeClose are the shell's hooks.
    App* app = nullptr;
};

// Runs the window until it closes. Fails before any window exists when the
// shell cannot start; a later launch that hands over to the running instance
// ends the process with exit code 0 inside this call.
std::expected<void, Error> runShell(ShellConfig config, int argc, char** argv);

} // namespace orbel
