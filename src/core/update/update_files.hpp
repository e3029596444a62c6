#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The files an update writes, one implementation per system
// (platform/posix/update_files_posix.cpp, platform/windows/update_files_win32.cpp).
namespace orbel::update {

// A file of the update being written; closed when destroyed. Errors are the
// cause's text.
class OutputFile {
public:
    // Creates `path` empty for writing, replacing an earlier file of that name.
    // On POSIX systems, where the temporary directory is shared, the name is
    // first unlinked and then created exclusively without following a link, so
    // the file is always a new one of ours, never one that another user made or
    // pointed elsewhere; `mode` gives its permission bits (the umask applies).
    static std::expected<OutputFile, std::string> create(const std::filesystem::path& path, unsigned mode);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    std::expected<void, std::string> write(std::string_view bytes);
    // Closes the file; a failure to close is ignored.
    void close();

private:
    explicit OutputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

} // namespace orbel::update
