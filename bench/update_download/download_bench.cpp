// One download of an update into a file with the client's own code
// (update::downloadToFile: the transport of this build, blocks straight to
// disk), reporting its wall time, its throughput and how far the resident
// memory rose above what it was before the download.
//
//   orbel_download_bench <url> <output file> [<warm-up url>]
//
// Prints one line: "bytes=N seconds=S mib_per_s=R rss_before_kib=A rss_peak_kib=B rss_growth_kib=C".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/update/download.hpp"

namespace {

// Resident set size in KiB, from /proc/self/status (Linux) or 0 elsewhere.
long rssKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <url> <output file> [<warm-up url>]\n", argv[0]);
        return 2;
    }
    using orbel::update::downloadToFile;
    const std::filesystem::path out = argv[2];
    // A small download first, so that the transport's one-time set-up is not counted as growth.
    if (argc > 3) {
        if (auto warm = downloadToFile(argv[3], out, {std::chrono::seconds(30), nullptr, {}}); !warm) {
            std::fprintf(stderr, "warm-up: %s\n", warm.error().message.c_str());
            return 1;
        }
        std::filesystem::remove(out);
    }
    const long before = rssKib();
    long peak = before;
    std::uint64_t bytes = 0;
    orbel::update::DownloadOptions options{std::chrono::seconds(30), nullptr,
                                           [&](std::uint64_t received, std::optional<std::uint64_t>) {
                                               bytes = received;
                                               peak = std::max(peak, rssKib());
                                           }};
    const auto start = std::chrono::steady_clock::now();
    const auto got = downloadToFile(argv[1], out, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, rssKib());
    if (!got) {
        std::fprintf(stderr, "%s\n", got.error().message.c_str());
        return 1;
    }
    bytes = std::filesystem::file_size(out);
    std::printf("bytes=%llu seconds=%.3f mib_per_s=%.1f rss_before_kib=%ld rss_peak_kib=%ld rss_growth_kib=%ld\n",
                static_cast<unsigned long long>(bytes), seconds, static_cast<double>(bytes) / 1048576.0 / seconds,
                before, peak, peak - before);
    return 0;
}
