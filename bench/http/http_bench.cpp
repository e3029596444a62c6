// Figures of the health probe on loopback:
//  1. latency per probe beside the curl command's own time_total, same server,
//     each pair on equal terms:
//       pooled:    the probe on its pooled connection / one curl process reusing its connection;
//       new connection: the probe when the server closes each connection / one curl
//                  process whose every transfer connects anew (its first transfer left out);
//       fresh process: the first probe of a fresh process / a fresh curl process;
//  2. 8 threads x 200 probes: failures and connections the server accepted;
//  3. probing a 1 GB body against a 0-byte one: time and memory.
// `orbel_http_bench --probe-once <url>` prints the time of one probe in a fresh
// process (used by 1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "core/health.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
    double median, p90;
};

Stats stats(std::vector<double> v)
{
    std::ranges::sort(v);
    return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

long residentKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// Runs a command and returns its output's lines.
std::vector<std::string> outputLines(const std::string& cmd)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return lines;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe))
        lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

// The curl command's own figure for each GET of one process (process start-up
// excluded): `count` requests of `url`, on one connection when the server keeps it.
// The process's first transfer (name resolution, first connection) is kept only
// with `KeepFirst::Yes`.
enum class KeepFirst { No, Yes };
std::vector<double> curlMicros(const std::string& url, int count, KeepFirst keepFirst)
{
    std::string cmd = "curl -s -H 'Cache-Control: no-cache' -A 'OrbelNativeApp/1.2.6 (Windows; DesktopClient)' "
                      "-w '%{time_total} %{num_connects}\\n'";
    for (int i = 0; i < count; ++i)
        cmd += " -o /dev/null '" + url + "'";
    std::vector<double> out;
    bool firstLine = true;
    for (const auto& line : outputLines(cmd)) {
        double seconds = 0;
        int made = -1;
        if (std::sscanf(line.c_str(), "%lf %d", &seconds, &made) == 2 && (!firstLine || keepFirst == KeepFirst::Yes))
            out.push_back(seconds * 1e6);
        firstLine = false;
    }
    return out;
}

// The first probe of a fresh process of our own.
double firstProbeMicros(const std::string& url)
{
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto lines = outputLines("'" + self + "' --probe-once '" + url + "'");
    return lines.empty() ? -1 : std::stod(lines[0]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--probe-once") {
        const auto t0 = Clock::now();
        const auto health = orbel::probeServer(argv[2]);
        std::printf("%.1f\n", micros(Clock::now() - t0));
        return health.Available ? 0 : 1;
    }
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    std::mutex mutex;
    std::set<std::pair<std::string, int>> peers; // one entry per accepted connection
    auto remember = [&](const httplib::Request& req) {
        std::lock_guard lock(mutex);
        peers.emplace(req.remote_addr, req.remote_port);
    };
    server.Get("/empty", [&](const httplib::Request& req, httplib::Response& res) {
        remember(req);
        res.status = 200;
    });
    server.Get("/close", [&](const httplib::Request& req, httplib::Response& res) {
        remember(req);
        res.status = 200;
        res.set_header("Connection", "close");
    });
    server.Get("/huge", [&](const httplib::Request& req, httplib::Response& res) {
        remember(req);
        constexpr std::size_t size = 1'000'000'000;
        res.set_content_provider(size, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'x');
            (void)offset;
            return sink.write(block.data(), std::min(length, block.size()));
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto connections = [&] {
        std::lock_guard lock(mutex);
        return peers.size();
    };

    // 1. Latency beside curl on equal terms; each pair is interleaved in blocks
    // so both meet the same machine state.
    constexpr int rounds = 200, block = 50;
    std::vector<double> pooled, curlPooled, fresh, curlFresh, first, curlFirst;
    for (int i = 0; i < 20; ++i)
        orbel::probeServer(base + "/empty"); // warm-up
    for (int done = 0; done < rounds; done += block) {
        for (int i = 0; i < block; ++i) {
            auto t0 = Clock::now();
            orbel::probeServer(base + "/empty");
            pooled.push_back(micros(Clock::now() - t0));
        }
        for (double us : curlMicros(base + "/empty", block + 1, KeepFirst::No))
            curlPooled.push_back(us);
        // "Connection: close" answers: every probe, like every curl transfer, connects anew.
        for (int i = 0; i < block; ++i) {
            auto t0 = Clock::now();
            orbel::probeServer(base + "/close");
            fresh.push_back(micros(Clock::now() - t0));
        }
        for (double us : curlMicros(base + "/close", block + 1, KeepFirst::No))
            curlFresh.push_back(us);
        for (int i = 0; i < block / 5; ++i) {
            first.push_back(firstProbeMicros(base + "/empty"));
            for (double us : curlMicros(base + "/empty", 1, KeepFirst::Yes))
                curlFirst.push_back(us);
        }
    }
    const auto p = stats(pooled), cp = stats(curlPooled), f = stats(fresh), cf = stats(curlFresh), fp = stats(first),
               cfp = stats(curlFirst);
    std::printf("latency per request, loopback (median / p90, microseconds):\n");
    std::printf("  pooled connection   probe %8.0f / %8.0f   curl %8.0f / %8.0f   (%zu / %zu)\n", p.median, p.p90,
                cp.median, cp.p90, pooled.size(), curlPooled.size());
    std::printf("  new connection each probe %8.0f / %8.0f   curl %8.0f / %8.0f   (%zu / %zu)\n", f.median, f.p90,
                cf.median, cf.p90, fresh.size(), curlFresh.size());
    std::printf("  fresh process       probe %8.0f / %8.0f   curl %8.0f / %8.0f   (%zu / %zu)\n", fp.median, fp.p90,
                cfp.median, cfp.p90, first.size(), curlFirst.size());
    std::printf("  ratio probe/curl (medians): pooled %.2f, new connection %.2f, fresh process %.2f\n", p.median / cp.median,
                f.median / cf.median, fp.median / cfp.median);

    // 2. 8 threads x 200 probes share one pool.
    const std::size_t before = connections();
    std::atomic<int> failures{0};
    std::atomic<double> slowest{0};
    const auto t0 = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Debian's cpp-httplib listens with a backlog of 5: eight SYNs at
                // the same instant can overflow it and cost a 1 s SYN retry.
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * t));
                for (int i = 0; i < 200; ++i) {
                    const auto s = Clock::now();
                    if (!orbel::probeServer(base + "/empty").Available)
                        ++failures;
                    const double took = micros(Clock::now() - s);
                    double seen = slowest.load();
                    while (took > seen && !slowest.compare_exchange_weak(seen, took)) {
                    }
                }
            });
    }
    const double wall = micros(Clock::now() - t0) / 1000;
    std::printf("8 threads x 200 probes: %.0f ms wall, slowest probe %.0f us, %d failures, %zu new connections accepted by "
                "the server\n",
                wall, slowest.load(), failures.load(), connections() - before);

    // 3. A 1 GB body costs what a 0-byte one does: it is never read.
    std::vector<double> empty, huge;
    const long rssBefore = residentKb("VmRSS:");
    for (int i = 0; i < 20; ++i) {
        auto s = Clock::now();
        auto a = orbel::probeServer(base + "/empty");
        empty.push_back(micros(Clock::now() - s));
        s = Clock::now();
        auto b = orbel::probeServer(base + "/huge");
        huge.push_back(micros(Clock::now() - s));
        if (!a.Available || !b.Available)
            std::printf("  unexpected failure: %s / %s\n", a.Error.c_str(), b.Error.c_str());
    }
    const long rssAfter = residentKb("VmRSS:");
    const auto e = stats(empty), h = stats(huge);
    std::printf("0-byte vs 1 GB body (median / p90, microseconds, 20 probes each):\n");
    std::printf("  0 bytes  %8.0f / %8.0f\n  1 GB     %8.0f / %8.0f  (new connection each: the unread body drops it)\n",
                e.median, e.p90, h.median, h.p90);
    std::printf("  resident memory before %ld kB, after %ld kB, peak %ld kB\n", rssBefore, rssAfter, residentKb("VmHWM:"));

    server.stop();
    serving.join();
}
