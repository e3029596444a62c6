#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

// Where the version record comes from: one implementation file per system
// (version_win32.cpp: the version resource through version.dll;
// version_linux.cpp: an ELF section). Both read the file afresh on every
// call and keep nothing. Any thread.
namespace orbel::version_source {

// The running executable's file, every symbolic link resolved; nothing when
// the system does not tell.
std::optional<std::filesystem::path> runningExecutableFile();

// The bytes of the fixed version record stored in the executable at `path`,
// exactly as the file holds them (their length unchecked: decoding checks
// length and signature); nothing when the file has none or cannot be read.
std::optional<std::vector<std::byte>> readVersionRecord(const std::filesystem::path& path);

} // namespace orbel::version_source
