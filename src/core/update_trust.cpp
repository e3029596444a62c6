#include "core/update_trust.hpp"

#include <orbel/build_config.hpp>

#include "core/version.hpp"

namespace orbel {
namespace {

Error refused(std::string_view cause)
{
    return withCause(VerificationFailedPhrase, cause);
}

} // namespace

std::expected<void, Error> verifyUpdateFile(const std::filesystem::path& path)
{
    if (auto signer = verifySigner(path, config::UpdateSignerName); !signer)
        return signer;
    // The file is ours; an older or the same build is refused, so a replayed
    // old release (with its old faults) cannot be installed over a newer one.
    const auto offered = readFileVersion(path);
    if (!offered)
        return std::unexpected(refused("파일에 버전 정보가 없습니다"));
    // A running build without a readable record counts as the fallback 1.0.0,
    // the version it reports to the update service.
    const VersionNumber running = readRunningVersion().value_or(VersionNumber{1, 0, 0});
    if (*offered <= running)
        return std::unexpected(refused("새 버전이 아닙니다 (" + versionText(*offered) + ", 실행 중 " +
                                       versionText(running) + ")"));
    return {};
}

} // namespace orbel
