/*
 * Runs one update hand-off from start to end. It resolves the executable through links, derives
 * the transient file names, then downloads and verifies the new build. It writes the replacement
 * script, starts it detached and calls the caller's handOff. applyUpdate wraps this in the
 * optional busy flag: it clears the flag on failure and leaves it set after success.
 */
#include "core/update/apply_update.hpp"

#include <ctime>
#include <system_error>

#include "core/process.hpp"
#include "core/update/update_files.hpp"
#include "core/update_trust.hpp"

namespace orbel::update {
namespace {

namespace fs = std::filesystem;

// The script is readable by everyone and writable by its owner only.
constexpr unsigned ScriptFileMode = 0644;

void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

std::expected<std::string, Error> run(std::string_view address, const ApplySettings& settings)
{
    // A flavor given in the settings wins over the running system's.
    const Flavor& flavor = settings.flavor ? *settings.flavor : hostFlavor();
    const std::string url = downloadUrl(address, settings.origin);

    const auto exe = process::executablePath();
    if (!exe)
        return std::unexpected(withCause("실행 파일 경로 확인 실패", exe.error()));
    std::error_code ec;
    // The resolved path is the one the script later replaces and whose directory it starts the new
    // build in.
    const fs::path resolved = fs::canonical(*exe, ec);
    if (ec)
        return std::unexpected(withCause("심볼릭 링크 확인 실패", ec.message()));

    fs::path tempDir = fs::temp_directory_path(ec);
    if (ec)
        return std::unexpected(withCause("임시 파일 생성 실패", ec.message()));
    // The whole seconds from std::time go into the download file's name, for example
    // Orbel_update_12345.exe on Windows.
    const Names names = deriveNames(flavor, resolved, tempDir, static_cast<std::int64_t>(std::time(nullptr)));

    DownloadOptions download{settings.stallLimit, settings.transport, settings.progress};
    if (auto got = downloadToFile(url, names.downloadFile, download); !got)
        return std::unexpected(got.error());

    // Nothing may run the file before it has passed.
    const auto verified = settings.verify ? settings.verify(names.downloadFile) : verifyUpdateFile(names.downloadFile);
    // A rejected file is deleted at once, so no unverified build stays on disk.
    if (!verified) {
        removeQuietly(names.downloadFile);
        return std::unexpected(verified.error());
    }

    const std::string script = scriptFile(flavor, names, process::currentProcessId());
    constexpr std::string_view ScriptFailed = "업데이터 스크립트 작성 실패";
    auto out = OutputFile::create(names.script, ScriptFileMode);
    if (!out)
        return std::unexpected(withCause(ScriptFailed, out.error()));
    // On a failed write the partial script is removed, but the verified download stays.
    if (auto written = out->write(script); !written) {
        out->close();
        removeQuietly(names.script);
        return std::unexpected(withCause(ScriptFailed, written.error()));
    }
    out->close();

    const auto args = updaterArguments(flavor, names.script);
    if (auto started = process::startDetached(flavor.program, args); !started)
        return std::unexpected(withCause("업데이터 실행 실패", started.error()));

    if (settings.handOff)
        settings.handOff();
    return std::string(SuccessMessage);
}

} // namespace

std::expected<std::string, Error> applyUpdate(std::string_view address, const ApplySettings& settings)
{
    // Two calls in the same second would write the same file.
    if (settings.busy && settings.busy->exchange(true))
        return std::unexpected(Error{std::string(BusyMessage)});
    auto result = run(address, settings);
    // Success keeps busy set, so every later call returns BusyMessage until the process ends.
    if (!result && settings.busy)
        settings.busy->store(false);
    return result;
}

} // namespace orbel::update
