/*
 * Update file output on POSIX: the host flavor is Linux, and OutputFile owns a raw descriptor that
 * is opened exclusively, written in full and closed once, with -1 marking a closed or moved-from
 * file.
 */
#include "core/update/update_files.hpp"
#include "core/update/update_plan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orbel::update {

const Flavor& hostFlavor() { return LinuxFlavor; }

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path, unsigned mode)
{
    // There are at most two opens. On EEXIST the existing entry is unlinked and the open is
    // retried once; any other failure, or a second EEXIST, ends the loop with errno from the last
    // failing call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0)
            return OutputFile(fd);
        if (errno != EEXIST || attempt > 0)
            break;
        // Ours to replace only if we may remove it (a shared temporary
        // directory lets only the owner remove an entry).
        if (::unlink(path.c_str()) != 0)
            break;
    }
    return std::unexpected(path.string() + ": " + std::strerror(errno));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

OutputFile::~OutputFile() { close(); }

std::expected<void, std::string> OutputFile::write(std::string_view bytes)
{
    const int fd = static_cast<int>(m_handle);
    while (!bytes.empty()) {
        // write may store fewer bytes than asked, so the loop moves past what was written and
        // retries after EINTR.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void OutputFile::close()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

} // namespace orbel::update
