// The version record of a Linux executable: the section ".orbel_version" of
// the ELF file on disk, found through its section headers with libelf. The
// file is opened by path on every call, so the record read is that of the
// file as it is now, not of the image that was loaded.
#include "core/version_source.hpp"
#include "core/process.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace orbel::version_source {
namespace {

constexpr const char* SectionName = ".orbel_version";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

class ElfHandle {
public:
    explicit ElfHandle(Elf* elf) noexcept : m_elf(elf) {}
    ElfHandle(const ElfHandle&) = delete;
    ElfHandle& operator=(const ElfHandle&) = delete;
    ~ElfHandle()
    {
        if (m_elf)
            elf_end(m_elf);
    }
    Elf* get() const noexcept { return m_elf; }

private:
    Elf* m_elf;
};

bool libelfReady()
{
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

} // namespace

std::optional<std::filesystem::path> runningExecutableFile()
{
    const auto name = process::executablePath();
    if (!name)
        return std::nullopt;
    std::error_code ec;
    auto file = std::filesystem::canonical(*name, ec);
    if (ec)
        return std::nullopt;
    return file;
}

std::optional<std::vector<std::byte>> readVersionRecord(const std::filesystem::path& path)
{
    if (!libelfReady())
        return std::nullopt;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    // ELF_C_READ reads on demand: only the headers and the one section.
    const ElfHandle elf(elf_begin(fd.get(), ELF_C_READ, nullptr));
    if (!elf.get() || elf_kind(elf.get()) != ELF_K_ELF)
        return std::nullopt;
    std::size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        return std::nullopt;
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section; section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            return std::nullopt;
        const char* name = elf_strptr(elf.get(), namesIndex, header.sh_name);
        if (!name || std::strcmp(name, SectionName) != 0)
            continue;
        if (header.sh_type != SHT_PROGBITS)
            return std::nullopt;
        // The raw bytes, as the file holds them (no conversion of byte order).
        Elf_Data* data = elf_rawdata(section, nullptr);
        if (!data || !data->d_buf)
            return std::nullopt;
        const auto* bytes = static_cast<const std::byte*>(data->d_buf);
        return std::vector<std::byte>(bytes, bytes + data->d_size);
    }
    return std::nullopt;
}

} // namespace orbel::version_source
