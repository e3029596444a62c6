// Entry point: extends the web engine's arguments, creates the one App and runs
// the shell until the window closes. The process always ends with exit code 0.
#include <cstdio>

#include "core/app.hpp"
#include "core/browser_arguments.hpp"
#include "core/process.hpp"
#include "core/shell.hpp"
#include "orbel/build_config.hpp"

int main(int argc, char** argv)
{
    // Before the shell runs: the engine reads the variable when it starts.
    orbel::applyBrowserArguments();

    // Never freed: the shell, its hooks and background tasks hold it until exit.
    auto* app = new orbel::App();

    orbel::ShellConfig config;
    config.title = "Orbel";
    config.width = 1400;
    config.height = 900;
    config.minWidth = 300;
    config.minHeight = 200;
    config.resizable = true;
    config.fullscreen = false;
    config.frameless = false;
    config.background = {11, 17, 32, 1};
    config.singleInstanceId = "Orbel-Desktop-App-UniqueKey";
    // A later launch brings the running window to the front; its arguments are not used.
    config.onSecondInstance = [app](orbel::LaunchNotice) { app->BringToForeground(); };
    config.allowedOrigins = std::string(orbel::config::AllowedOrigins);
    config.files = orbel::launcherFiles();
    config.userAgent = std::string(orbel::WebViewUserAgent);
    config.app = app;

    if (auto ran = orbel::runShell(std::move(config), argc, argv); !ran)
        std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
    // Background tasks may still be running: end them with the process rather
    // than run static destructors under their feet.
    orbel::process::exitNow(0);
}
