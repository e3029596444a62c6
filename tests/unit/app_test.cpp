/*
 * Checks App's window methods with and without a shell stored in app.ctx. With no context each
 * method returns false and context() stays null, while with a RecordingShell the recorded call
 * list shows which shell operations each method asks for and in what order. The death tests show
 * that CloseApp ends the process with exit code 0 whether or not a shell is present.
 */
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "fake_shell.hpp"

using orbel::App;
using orbel::testing::RecordingShell;

namespace {

TEST(AppWithoutContext, WindowMethodsReturnFalseAndTouchNothing)
{
    App app;
    EXPECT_FALSE(app.ToggleAppFullscreen());
    EXPECT_FALSE(app.IsAppFullscreen());
    EXPECT_FALSE(app.IsWindowMinimised());
    app.SetWindowSize(100, 100);
    EXPECT_FALSE(app.IsMiniMode());
    EXPECT_EQ(app.context(), nullptr);
}

TEST(AppWithContext, ToggleFullscreenReportsTheStateAfterTheCall)
{
    App app;
    RecordingShell shell;
    app.ctx.store(&shell);
    // Each toggle reads the state, sets the opposite, then reads again, so the value returned is
    // the state after the call.
    EXPECT_TRUE(app.ToggleAppFullscreen());
    EXPECT_TRUE(app.IsAppFullscreen());
    EXPECT_FALSE(app.ToggleAppFullscreen());
    EXPECT_FALSE(app.IsAppFullscreen());
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"isFullscreen", "setFullscreen(on)", "isFullscreen", "isFullscreen",
                                                     "setFullscreen(off)", "isFullscreen"}));
}

TEST(AppWithContext, SizeAndMinimisedStateGoThroughTheShell)
{
    App app;
    RecordingShell shell;
    shell.minimised = true;
    app.ctx.store(&shell);
    EXPECT_TRUE(app.IsWindowMinimised());
    app.SetWindowSize(100, 100);  // the shell, not the method, applies the minimum
    // The 64-bit arguments are clamped into int before the shell sees them: -5 becomes 0 and 2^40
    // becomes 2147483647.
    app.SetWindowSize(-5, std::int64_t{1} << 40);
    EXPECT_EQ(shell.calls,
              (std::vector<std::string>{"isMinimised", "setSize(100,100)", "setSize(0,2147483647)"}));
}

TEST(AppCloseApp, EndsTheProcessWithExitCodeZeroWithoutAContext)
{
    EXPECT_EXIT(
        {
            App app;
            app.CloseApp();
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(AppCloseApp, AsksTheShellToQuitThenEndsTheProcessWhateverTheHookSays)
{
    EXPECT_EXIT(
        {
            App app;
            RecordingShell shell;
            app.ctx.store(&shell);
            app.isMiniMode.store(true);
            app.CloseApp();
        },
        ::testing::ExitedWithCode(0), "shell quit requested");
}

} // namespace
