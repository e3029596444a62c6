// The App's window methods against a recording shell context. No display is
// reachable here, so the native functions find no window and do nothing.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/app.hpp"
#include "core/mini_mode.hpp"
#include "core/window_control.hpp"
#include "recording_shell.hpp"

namespace orbel {
namespace {

using testing::eventually;
using testing::RecordingShell;
using Ops = std::vector<std::string>;
using namespace std::chrono_literals;

Ops entrySteps(const std::string& mode, ScreenSize screen = {1920, 1080})
{
    const WindowSize size = miniLayout(mode);
    const WindowPosition at = miniPlacement(screen, size);
    return {"minSize 280x200",
            "size " + std::to_string(size.width) + "x" + std::to_string(size.height),
            "position " + std::to_string(at.x) + "," + std::to_string(at.y),
            "unminimise",
            "show",
            "top on"};
}

const Ops kExitSteps = {"top off", "minSize 1024x720", "size 1400x900", "centre", "show", "unminimise",
                        // BringToForeground
                        "unminimise", "show", "top on"};

struct WithContext : ::testing::Test {
    RecordingShell shell;
    App app;
    void SetUp() override { app.ctx.store(&shell); }
};

// Each mode string, including empty, wrongly cased, padded and unknown ones, is compared against
// the steps built from the same miniLayout, so this checks the step order and the mini-mode flag
// for every input, not which layout a given string maps to.
TEST_F(WithContext, EnterMiniModeStepsByLayout)
{
    for (const char* mode : {"compact", "portrait", "playlist", "", "Portrait", "playlist ", "unknown"}) {
        shell.clear();
        app.EnterMiniMode(mode);
        EXPECT_EQ(shell.ops(), entrySteps(mode)) << '"' << mode << '"';
        EXPECT_TRUE(app.IsMiniMode());
    }
}

// Entering again without an exit repeats the full entry steps, and no "emit" operation appears for
// either call.
TEST_F(WithContext, EnterTwiceRunsTheStepsAgainAndEmitsNothing)
{
    app.EnterMiniMode("portrait");
    app.EnterMiniMode("playlist");
    Ops want = entrySteps("portrait");
    const Ops second = entrySteps("playlist");
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(shell.ops(), want);
}

TEST_F(WithContext, ExitMiniModeRestoresThenReleasesTopmostAfter150ms)
{
    app.EnterMiniMode("compact");
    shell.clear();
    app.ExitMiniMode();
    EXPECT_FALSE(app.IsMiniMode());
    EXPECT_EQ(shell.ops(), kExitSteps);
    // The exit steps finish synchronously; the later operation is the delayed topmost release, so
    // this waits for exactly one more operation beyond kExitSteps.
    ASSERT_TRUE(eventually([&] { return shell.ops().size() == kExitSteps.size() + 1; }));
    EXPECT_EQ(shell.ops().back(), "top off");
    EXPECT_EQ(shell.minSize(), std::make_pair(1024, 720));
}

TEST_F(WithContext, ExitInTheMainStateRunsTheSameSteps)
{
    app.ExitMiniMode();
    EXPECT_EQ(shell.ops(), kExitSteps);
    // Even without a prior entry, the release of topmost still follows.
    EXPECT_TRUE(eventually([&] { return !shell.topmost(); }));
}

TEST_F(WithContext, BringToForegroundIsTopmostFor150msThenReleased)
{
    const auto start = std::chrono::steady_clock::now();
    app.BringToForeground();
    EXPECT_EQ(shell.ops(), (Ops{"unminimise", "show", "top on"}));
    ASSERT_TRUE(eventually([&] { return !shell.topmost(); }));
    // The release must come no earlier than 150 ms after the call.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(shell.ops(), (Ops{"unminimise", "show", "top on", "top off"}));
}

TEST_F(WithContext, BeforeCloseInTheMainStateLetsTheWindowClose)
{
    // False lets the close go ahead; in the main state no shell operation runs.
    EXPECT_FALSE(app.BeforeClose(shell));
    EXPECT_TRUE(shell.ops().empty());
}

TEST_F(WithContext, BeforeCloseInMiniModeRestoresAndEmits)
{
    app.EnterMiniMode("playlist");
    shell.clear();
    // True holds the close back; the window is restored and RESTORE_MAIN_WINDOW is emitted after
    // the exit steps.
    EXPECT_TRUE(app.BeforeClose(shell));
    EXPECT_FALSE(app.IsMiniMode());
    Ops want = kExitSteps;
    want.push_back("emit RESTORE_MAIN_WINDOW");
    EXPECT_EQ(shell.ops(), want);
    // A second close in the main state closes.
    EXPECT_FALSE(app.BeforeClose(shell));
}

// The placement is measured against the screen size the shell reports; a
// dimension it cannot tell counts as 1920 or 1080.
TEST_F(WithContext, EntryPlacesAgainstTheShellsScreen)
{
    // A zero dimension is replaced on its own: {0, 1200} keeps the reported height and uses width
    // 1920, while {0, 0} falls back to 1920x1080, the default screen of entrySteps.
    const struct {
        ScreenSize reported, used;
    } cases[] = {{{960, 540}, {960, 540}}, {{640, 480}, {640, 480}}, {{0, 1200}, {1920, 1200}}, {{0, 0}, {1920, 1080}}};
    for (const auto& c : cases) {
        shell.clear();
        shell.screen = c.reported;
        app.EnterMiniMode("playlist");
        EXPECT_EQ(shell.ops(), entrySteps("playlist", c.used)) << c.reported.width << "x" << c.reported.height;
    }
}

TEST_F(WithContext, MinimiseOutsideMiniModeIsTakenAndEntersCompactThenEmits)
{
    // True means the minimise is taken; the compact entry and its emit run later on another task,
    // hence the wait until enough operations have appeared.
    EXPECT_TRUE(app.minimiseRequested());
    Ops want = entrySteps("compact");
    want.push_back("emit ENTER_MINI_MODE_TRIGGERED \"compact\"");
    ASSERT_TRUE(eventually([&] { return shell.ops().size() >= want.size(); }));
    EXPECT_EQ(shell.ops(), want);
    EXPECT_TRUE(app.IsMiniMode());
    // In mini mode a minimise stays a minimise: not taken, nothing runs.
    shell.clear();
    EXPECT_FALSE(app.minimiseRequested());
    // The pause gives any asynchronous task time to record an operation before checking that none
    // did.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(shell.ops().empty());
}

TEST_F(WithContext, SetMaximizeEnabledWithoutAWindowIsFalse)
{
    // No native window is found here, so both calls report false and touch no shell operation.
    EXPECT_FALSE(app.SetMaximizeEnabled(true));
    EXPECT_FALSE(app.SetMaximizeEnabled(false));
    EXPECT_TRUE(shell.ops().empty());
}

TEST(NoContext, WindowMethodsCallNoShellOperation)
{
    RecordingShell shell;
    App app;
    app.EnterMiniMode("portrait");
    EXPECT_FALSE(app.IsMiniMode()) << "an entry before the start-up hook changes nothing";
    // The flag is set directly so that the exit below has a mini-mode state it could undo.
    app.isMiniMode.store(true);
    app.ExitMiniMode();
    EXPECT_TRUE(app.IsMiniMode()) << "an exit before the start-up hook changes nothing";
    app.isMiniMode.store(false);
    // No release task: a context stored right after must see no operation.
    app.BringToForeground();
    // The context is stored only after BringToForeground, and the 300 ms wait outlasts the 150 ms
    // release delay, so any release task would have found this context.
    app.ctx.store(&shell);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(shell.ops().empty());
}

TEST(NoContext, EntryTaskWithoutContextEmitsNothing)
{
    // The static lifetime keeps the App valid for an entry task that finishes after the test body
    // returns.
    static App app;  // the entry task may outlive this test
    EXPECT_TRUE(app.minimiseRequested()) << "swallowed as on Windows; the entry then does nothing";
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(app.IsMiniMode());
}

TEST(NoContext, HookReturnsWithoutAWindowToInstallOn)
{
    static App app;  // the installer task may outlive this test
    hookWindowMinimize(app);
    // A result of 0 shows no window with the main title exists, so the installer had nothing to
    // attach to.
    EXPECT_EQ(findMainWindow(kMainWindowTitle), 0u);
}

// Entries and exits from many threads at once: once they stop, the window is
// never always on top without mini mode, nor left with the mini limits.
TEST(Overlapping, EntriesAndExitsLeaveNoHalfChangedWindow)
{
    // A fixed seed makes the rounds repeatable; each thread draws its own seed from it so the
    // threads call different sequences.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        RecordingShell shell;
        shell.interleave = true;
        App app;
        app.ctx.store(&shell);
        std::vector<std::thread> callers;
        for (int t = 0; t < 6; ++t) {
            const unsigned seed = random();
            callers.emplace_back([&app, seed] {
                std::mt19937 own(seed);
                for (int i = 0; i < 4; ++i) {
                    switch (own() % 4) {
                    case 0: app.EnterMiniMode("compact"); break;
                    case 1: app.EnterMiniMode("playlist"); break;
                    case 2: app.ExitMiniMode(); break;
                    // BeforeClose is given the stored shell through app.context(), the same object
                    // the other calls record into.
                    default: app.BeforeClose(*app.context()); break;
                    }
                }
            });
        }
        for (auto& caller : callers)
            caller.join();
        // Waiting 200 ms, longer than the 150 ms release delay, lets every scheduled release
        // finish before the final state is read.
        std::this_thread::sleep_for(200ms);  // the release tasks of the exits
        // Whatever order the calls ran in, the end state must match the flag: mini limits in mini
        // mode, or main limits without topmost otherwise.
        if (app.IsMiniMode()) {
            EXPECT_EQ(shell.minSize(), std::make_pair(280, 200)) << "round " << round;
        } else {
            EXPECT_FALSE(shell.topmost()) << "round " << round;
            EXPECT_EQ(shell.minSize(), std::make_pair(1024, 720)) << "round " << round;
        }
    }
}

} // namespace
} // namespace orbel
