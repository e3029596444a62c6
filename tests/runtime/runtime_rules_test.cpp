// The web engine's version rules and the order of the start-up check's boxes.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime_check.hpp"
#include "core/runtime_version.hpp"

namespace orbel {
namespace {

using V = RuntimeVersion;

TEST(RuntimeVersion, ParsesOrRefuses)
{
    struct Row {
        const char* text;
        std::optional<V> expected;
    };
    const Row rows[] = {
        {"94.0.992.31", V{{94, 0, 992, 31}}},
        {"120.0.2210.91", V{{120, 0, 2210, 91}}},
        {"94", V{{94, 0, 0, 0}}},
        {"94.0", V{{94, 0, 0, 0}}},
        {"0.0.0.0", V{{0, 0, 0, 0}}},
        {"94.0.992.31 beta", V{{94, 0, 992, 31}}},  // channel names follow a blank
        {"007.1.2.3", V{{7, 1, 2, 3}}},
        {"4294967295.0.0.0", V{{4294967295u, 0, 0, 0}}},
        {"", std::nullopt},
        {" 94.0.992.31", std::nullopt},
        {"94.0.992.31.5", std::nullopt},
        {"94..992.31", std::nullopt},
        {"94.0.992.", std::nullopt},
        {".94", std::nullopt},
        {"94.0.992.x", std::nullopt},
        {"v94.0.992.31", std::nullopt},
        {"+94.0", std::nullopt},
        {"-1.0.0.0", std::nullopt},
        {"94,0,992,31", std::nullopt},
        {"4294967296.0.0.0", std::nullopt},  // over 32 bits, never wrapped to 0
        {"not a version", std::nullopt},
    };
    // The text is printed in quotes so a failing empty or blank-led input stays visible in the
    // message.
    for (const auto& row : rows)
        EXPECT_EQ(parseRuntimeVersion(row.text), row.expected) << '"' << row.text << '"';
}

TEST(RuntimeVersion, ComparesNumericallyPartByPart)
{
    struct Row {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    const Row rows[] = {
        {"94.0.992.31", "94.0.992.31", 0},
        {"94.0.992.30", "94.0.992.31", -1},
        {"94.0.993.0", "94.0.992.31", 1},
        {"100.0.0.0", "94.0.992.31", 1},  // as text "100" sorts before "94"
        {"94.0.1000.0", "94.0.992.31", 1},
        {"93.9.9999.9999", "94.0.0.0", -1},
        {"94", "94.0.0.0", 0},
        {"94.0.992.31 dev", "94.0.992.31", 0},
    };
    for (const auto& row : rows) {
        const auto a = parseRuntimeVersion(row.a), b = parseRuntimeVersion(row.b);
        // An ASSERT here ends the whole test, not just this row, because comparing would
        // dereference an empty optional.
        ASSERT_TRUE(a && b) << row.a << " / " << row.b;
        const auto order = *a <=> *b;
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        EXPECT_EQ(sign, row.order) << row.a << " <=> " << row.b;
    }
    // The minimum constant must print back in the same dotted form the parser reads.
    EXPECT_EQ(formatRuntimeVersion(MinimumRuntimeVersion), "94.0.992.31");
}

// A registration with its files present and a version at or above the minimum is Ready. One below
// the minimum is Outdated even without files. A new-enough one without files, or one with no,
// empty, all-zero or unparsable version, is Missing. `chosen` is the index into the list: the
// highest ready entry, else the highest outdated one.
TEST(RuntimeVersion, JudgesRegistrations)
{
    using R = RuntimeRegistration;
    struct Row {
        const char* name;
        std::vector<R> regs;
        RuntimeState state;
        std::size_t chosen;
    };
    const Row rows[] = {
        {"none", {}, RuntimeState::Missing, 0},
        {"exact minimum", {{"94.0.992.31", true}}, RuntimeState::Ready, 0},
        {"newer", {{"120.0.2210.91", true}}, RuntimeState::Ready, 0},
        {"older", {{"94.0.992.30", true}}, RuntimeState::Outdated, 0},
        {"older without files", {{"90.0.0.0", false}}, RuntimeState::Outdated, 0},
        {"new enough but files gone", {{"120.0.2210.91", false}}, RuntimeState::Missing, 0},
        {"no version", {{std::nullopt, true}}, RuntimeState::Missing, 0},
        {"empty version", {{"", true}}, RuntimeState::Missing, 0},
        {"uninstalled leaves zeros", {{"0.0.0.0", true}}, RuntimeState::Missing, 0},
        {"unparsable", {{"garbage", true}}, RuntimeState::Missing, 0},
        {"machine old, user new", {{"90.0.0.0", true}, {"100.0.0.0", true}}, RuntimeState::Ready, 1},
        {"machine new, user old", {{"100.0.0.0", true}, {"90.0.0.0", true}}, RuntimeState::Ready, 0},
        {"highest ready wins", {{"100.0.0.0", true}, {"110.0.0.0", true}}, RuntimeState::Ready, 1},
        {"broken new, old usable", {{"110.0.0.0", false}, {"93.0.0.0", true}}, RuntimeState::Outdated, 1},
        {"highest outdated", {{"80.0.0.0", true}, {"93.0.0.0", true}}, RuntimeState::Outdated, 1},
        {"garbage, then ready", {{"x", true}, {"95.0.0.0", true}}, RuntimeState::Ready, 1},
    };
    for (const auto& row : rows) {
        const auto verdict = judgeRuntime(row.regs);
        EXPECT_EQ(verdict.state, row.state) << row.name;
        // Missing rows carry a placeholder index of 0 that means nothing, so the index is checked
        // only when a registration was chosen.
        if (row.state != RuntimeState::Missing) {
            EXPECT_EQ(verdict.chosen, row.chosen) << row.name;
        }
    }
}

// Plays the system's part from a script and records what the user saw.
class ScriptedSteps final : public RuntimeInstallSteps {
public:
    // Probes take states in order. Once one remains, it answers every later probe, so a row's last
    // state stands for everything after the install.
    std::deque<RuntimeState> states;
    bool answerOk = false;
    std::expected<int, Error> installer = 0;
    // Prompts, errors and install attempts in call order, compared whole with the row's expected
    // list.
    std::vector<std::string> seen;

    RuntimeState probe() override
    {
        const auto state = states.front();
        if (states.size() > 1)
            states.pop_front();
        return state;
    }
    bool askToInstall(std::string_view text) override
    {
        seen.push_back("ask: " + std::string(text));
        return answerOk;
    }
    void showError(std::string_view text) override { seen.push_back("error: " + std::string(text)); }
    std::expected<int, Error> downloadAndRunInstaller() override
    {
        seen.emplace_back("install");
        return installer;
    }
};

// Each row scripts the probes, the user's answer and the installer's result, then checks what was
// shown and the returned error. A failed download reports its own message both in the box and as
// the error. A nonzero installer exit shows the install-failed box, but the next probe still
// decides success. Exit 0 shows no box, yet a runtime still missing or old ends in the
// not-installed error.
TEST(RuntimeCheck, BoxesAndOutcomes)
{
    using S = RuntimeState;
    const std::string missing = "ask: " + std::string(RuntimeMissingText);
    const std::string outdated = "ask: " + std::string(RuntimeOutdatedText);
    const std::string installFailed = "error: " + std::string(RuntimeInstallFailedText);
    const std::string notInstalled(RuntimeNotInstalledText);
    // Any message works here: it must pass through unchanged to the box and to the returned error.
    const std::string downloadFailed = "Failed to download the WebView2 runtime installer (HTTP 404)";
    struct Row {
        const char* name;
        std::deque<S> states;
        bool ok;
        std::expected<int, Error> installer;
        std::vector<std::string> seen;
        std::optional<std::string> error;  // none: start-up goes on
    };
    const Row rows[] = {
        {"ready: no box", {S::Ready}, false, 0, {}, std::nullopt},
        {"missing, cancel", {S::Missing}, false, 0, {missing}, notInstalled},
        {"outdated, cancel", {S::Outdated}, false, 0, {outdated}, notInstalled},
        {"missing, ok, installed", {S::Missing, S::Ready}, true, 0, {missing, "install"}, std::nullopt},
        {"outdated, ok, updated", {S::Outdated, S::Ready}, true, 0, {outdated, "install"}, std::nullopt},
        {"download fails", {S::Missing}, true, std::unexpected(Error{downloadFailed}),
         {missing, "install", "error: " + downloadFailed}, downloadFailed},
        {"installer fails", {S::Missing, S::Missing}, true, 3, {missing, "install", installFailed}, notInstalled},
        // The installer's word is not taken for it: what is installed decides.
        {"installer says 0, nothing there", {S::Missing, S::Missing}, true, 0, {missing, "install"}, notInstalled},
        {"installer says 0, still old", {S::Outdated, S::Outdated}, true, 0, {outdated, "install"}, notInstalled},
        {"installer fails, runtime there after all", {S::Missing, S::Ready}, true, 1,
         {missing, "install", installFailed}, std::nullopt},
    };
    for (const auto& row : rows) {
        // A fresh script per row, so no queued state or log carries into the next row.
        ScriptedSteps steps;
        steps.states = row.states;
        steps.answerOk = row.ok;
        steps.installer = row.installer;
        const auto result = checkRuntime(steps);
        EXPECT_EQ(steps.seen, row.seen) << row.name;
        if (row.error) {
            // Stops before reading error() from a result that unexpectedly succeeded.
            ASSERT_FALSE(result) << row.name;
            EXPECT_EQ(result.error().message, *row.error) << row.name;
        } else {
            EXPECT_TRUE(result.has_value()) << row.name;
        }
    }
}

} // namespace
} // namespace orbel
