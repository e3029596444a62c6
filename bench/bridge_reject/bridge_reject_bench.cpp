// The cost of refusing a bridge message that lacks the launch token, on the
// thread that receives it, for message sizes up to the 8 MiB limit:
//   Reject/<size>    the host's own path (size, token prefix, drop log)
//   FullParse/<size> what reading the whole message first would cost
#include <benchmark/benchmark.h>

#include <string>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/shell.hpp"
#include "core/shell_engine.hpp"
#include "core/shell_host.hpp"

namespace {

using namespace orbel;

// An engine that does nothing: only the host's checks are measured.
class IdleEngine final : public ShellEngine {
public:
    std::string ownOrigin() const override { return "app://orbel"; }
    std::string pageChannel() const override { return "() => () => {}"; }
    std::expected<void, Error> start() override { return {}; }
    std::expected<void, Error> open(ShellHost&, const ShellConfig&, const std::string&) override { return {}; }
    WindowHandle nativeWindow() const override { return 0; }
    void runLoop() override {}
    void postToUi(std::function<void()>) override {}
    bool onUiThread() const override { return true; }
    void navigate(const std::string&) override {}
    void evaluateInTop(const std::string&) override {}
    void quitLoop() override {}
    bool isFullscreen() override { return false; }
    void setFullscreen(bool) override {}
    bool isMinimised() override { return false; }
    void setSize(int, int) override {}
    void setMinSize(int, int) override {}
    void setPosition(int, int) override {}
    ScreenSize screenSize() override { return {0, 0}; }
    void centre() override {}
    void unminimise() override {}
    void show() override {}
    void setAlwaysOnTop(bool) override {}
};

// A well-formed call with a guessed token, padded to `size` bytes.
std::string tokenless(std::size_t size)
{
    std::string head = R"({"token":")" + std::string(64, '0') + R"(","id":1,"method":"Greet","args":[")";
    const std::string tail = R"("]})";
    head.append(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'a');
    return head + tail;
}

ShellHost& host()
{
    static App app;
    static IdleEngine engine;
    static ShellHost* shared = [] {
        ShellConfig config;
        config.app = &app;
        auto* h = new ShellHost(std::move(config), engine);
        h->onTopLevelCommitted("app://orbel/index.html");
        return h;
    }();
    return *shared;
}

void Reject(benchmark::State& state)
{
    const std::string message = tokenless(static_cast<std::size_t>(state.range(0)));
    ShellHost& h = host();
    for (auto _ : state)
        h.onScriptMessage(message, std::nullopt);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void FullParse(benchmark::State& state)
{
    const std::string message = tokenless(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto j = bridge::Json::parse(message, nullptr, false);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(Reject)->RangeMultiplier(32)->Range(128, 8 << 20);
BENCHMARK(FullParse)->RangeMultiplier(32)->Range(128, 8 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
