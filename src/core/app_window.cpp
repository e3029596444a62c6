// Placeholder until window control lands: the bound surface exists, and the
// methods do nothing that needs native window functions.
#include "core/app.hpp"
#include "core/window_control.hpp"

namespace orbel {

void App::BringToForeground()
{
    if (auto* shell = context()) {
        shell->unminimise();
        shell->show();
    }
}

bool App::SetMaximizeEnabled(bool) { return false; }
void App::EnterMiniMode(const std::string&) {}
void App::ExitMiniMode() {}
bool App::IsMiniMode() { return isMiniMode.load(); }
bool App::BeforeClose(ShellContext&) { return false; }

void hookWindowMinimize(App&) {}

} // namespace orbel
