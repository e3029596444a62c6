/*
 * Reads version numbers from executable files through version_source and decodeVersionRecord, in
 * two forms: optional numbers for comparing versions, and text-plus-code pairs that fall back to
 * "1.0.0"/100 whenever reading fails.
 */
#include "core/version.hpp"

#include "core/version_source.hpp"

namespace orbel {

AppVersion fallbackAppVersion() { return {"1.0.0", 100}; }

std::optional<VersionNumber> readFileVersion(const std::filesystem::path& path)
{
    const auto record = version_source::readVersionRecord(path);
    if (!record)
        return std::nullopt;
    return decodeVersionRecord(*record);
}

std::optional<VersionNumber> readRunningVersion()
{
    const auto file = version_source::runningExecutableFile();
    if (!file)
        return std::nullopt;
    return readFileVersion(*file);
}

AppVersion getFileVersionInfo(const std::filesystem::path& path)
{
    const auto v = readFileVersion(path);
    if (!v)
        return fallbackAppVersion();
    // Version 2.3.4 gives "2.3.4" and code 234.
    return {versionText(*v), versionCode(*v)};
}

AppVersion getRunningAppVersion()
{
    const auto file = version_source::runningExecutableFile();
    if (!file)
        return fallbackAppVersion();
    return getFileVersionInfo(*file);
}

} // namespace orbel
