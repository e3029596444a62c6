#include "core/app.hpp"

#include <algorithm>
#include <limits>

#include "core/process.hpp"
#include "core/window_control.hpp"

namespace orbel {

void App::startup(ShellContext& context)
{
    ctx.store(&context, std::memory_order_release);
    hookWindowMinimize(*this);
}

std::string App::Greet(const std::string& name)
{
    // The name is inserted as it is; it is never used as a format.
    return "Hello " + name + ", It's show time!";
}

bool App::ToggleAppFullscreen()
{
    ShellContext* shell = context();
    if (!shell)
        return false;
    const bool goFullscreen = !shell->isFullscreen();
    shell->setFullscreen(goFullscreen);
    return goFullscreen;
}

bool App::IsAppFullscreen()
{
    ShellContext* shell = context();
    return shell && shell->isFullscreen();
}

bool App::IsWindowMinimised()
{
    ShellContext* shell = context();
    return shell && shell->isMinimised();
}

void App::CloseApp()
{
    if (ShellContext* shell = context())
        shell->quit();
    // Whatever the before-close hook decided, the process ends now.
    process::exitNow(0);
}

void App::SetWindowSize(std::int64_t width, std::int64_t height)
{
    ShellContext* shell = context();
    if (!shell)
        return;
    // The shell keeps the size within its limits; this only keeps it within int.
    const auto narrow = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
    };
    shell->setSize(narrow(width), narrow(height));
}

} // namespace orbel
