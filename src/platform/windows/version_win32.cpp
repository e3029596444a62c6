/*
 * Finds the running executable and copies the root value of a file's version resource.
 * runningExecutableFile turns the process's executable path into a canonical one.
 * readVersionRecord reads the whole version block with version.dll procedures looked up at run
 * time, queries its root and copies just that value. Any failure gives nullopt, including a
 * missing procedure, whose call returns zero.
 */
#include "core/version_source.hpp"
#include "core/process.hpp"

#include <windows.h>

#include <cstdint>
#include <system_error>

#include "platform/windows/version_dll.hpp"

namespace orbel::version_source {
namespace vd = win32::version_dll;

std::optional<std::filesystem::path> runningExecutableFile()
{
    const auto name = process::executablePath();
    if (!name)
        return std::nullopt;
    std::error_code ec;
    // canonical resolves relative parts and links, and fails when the file no longer exists.
    auto file = std::filesystem::canonical(*name, ec);
    if (ec)
        return std::nullopt;
    return file;
}

std::optional<std::vector<std::byte>> readVersionRecord(const std::filesystem::path& path)
{
    const std::wstring& name = path.native();
    // A NUL inside the path would end the C string early and name some other file.
    if (name.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    const DWORD size = vd::GetFileVersionInfoSizeW(name.c_str(), nullptr);
    if (size == 0)
        return std::nullopt;
    std::vector<std::byte> block(size);
    if (!vd::GetFileVersionInfoW(name.c_str(), 0, size, block.data()))
        return std::nullopt;
    void* value = nullptr;
    UINT length = 0;
    // The query "\\" asks for the block's root value.
    if (!vd::VerQueryValueW(block.data(), L"\\", &value, &length) || !value)
        return std::nullopt;
    // The value is only taken as far as it lies inside the block we read: a
    // malformed block cannot make us read past its end.
    const auto at = reinterpret_cast<std::uintptr_t>(value);
    const auto first = reinterpret_cast<std::uintptr_t>(block.data());
    // For example, with a 100-byte block and the value at offset 40, a length of 60 passes but 61
    // fails. at < first is tested first, so the subtraction cannot wrap.
    if (at < first || at - first > block.size() || length > block.size() - (at - first))
        return std::nullopt;
    const std::byte* begin = block.data() + (at - first);
    return std::vector<std::byte>(begin, begin + length);
}

} // namespace orbel::version_source
