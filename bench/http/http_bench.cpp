// Figures of the health probe on loopback:
//  1. latency per probe beside the curl command's own time_total, same server;
//  2. 8 threads x 200 probes: failures and connections the server accepted;
//  3. probing a 1 GB body against a 0-byte one: time and memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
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

// The curl command's own figure for one GET (process start-up excluded).
double curlMicros(const std::string& url)
{
    const std::string cmd = "curl -s -o /dev/null -H 'Cache-Control: no-cache' -A 'OrbelNativeApp/1.2.6 (Windows; DesktopClient)' "
                            "-w '%{time_total}' '" + url + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    char out[64] = {};
    const bool read = std::fgets(out, sizeof(out), pipe) != nullptr;
    pclose(pipe);
    return read ? std::stod(out) * 1e6 : -1;
}

} // namespace

int main()
{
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

    // 1. Latency beside curl; curl runs interleaved with the probes that
    // connect anew, so both see the same machine state.
    constexpr int rounds = 200;
    std::vector<double> pooled, fresh, curl;
    for (int i = 0; i < 20; ++i)
        orbel::probeServer(base + "/empty"); // warm-up
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        orbel::probeServer(base + "/empty");
        pooled.push_back(micros(Clock::now() - t0));
    }
    // "Connection: close" answers: every probe, like every curl run, connects anew.
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        orbel::probeServer(base + "/close");
        fresh.push_back(micros(Clock::now() - t0));
        if (i % 4 == 0)
            curl.push_back(curlMicros(base + "/close"));
    }
    const auto p = stats(pooled), f = stats(fresh), c = stats(curl);
    std::printf("latency per probe, loopback (median / p90, microseconds):\n");
    std::printf("  probe, pooled connection     %8.0f / %8.0f  (%d probes)\n", p.median, p.p90, rounds);
    std::printf("  probe, new connection each   %8.0f / %8.0f  (%d probes)\n", f.median, f.p90, rounds);
    std::printf("  curl command time_total      %8.0f / %8.0f  (%zu runs, new connection each)\n", c.median, c.p90, curl.size());
    std::printf("  ratio probe/curl, new connection: %.2f; pooled: %.2f\n", f.median / c.median, p.median / c.median);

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
