/*
 * Writes update files on Windows through a raw file handle kept as an integer, where -1 means no
 * open file. create opens the file for writing, replacing anything already there, and write pushes
 * bytes through WriteFile in a loop until all are written. close releases the handle once; the
 * destructor and the move constructor lean on the -1 mark so no handle is closed twice.
 */
#include "core/update/update_files.hpp"
#include "core/update/update_plan.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"
#include "platform/windows/utf16.hpp"

namespace orbel::update {

const Flavor& hostFlavor() { return WindowsFlavor; }

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path, unsigned)
{
    // The user's own temporary directory: created if missing, emptied if present.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(win32::narrow(path.wstring()) + ": " + win32::narrow(win32::systemMessage(GetLastError())));
    // Errors from create carry the path first and then the system's text, for example "C:\x\y.bin:
    // Access is denied".
    return OutputFile(reinterpret_cast<std::intptr_t>(file));
}

// The moved-from object is left at -1, so its destructor closes nothing.
OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

OutputFile::~OutputFile() { close(); }

std::expected<void, std::string> OutputFile::write(std::string_view bytes)
{
    HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    while (!bytes.empty()) {
        // Each call is capped at 1 GiB so the count fits a DWORD: 3 GiB goes out as three 1 GiB
        // calls, and a short write loops again on what is left.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return std::unexpected(win32::narrow(win32::systemMessage(GetLastError())));
        bytes.remove_prefix(written);
    }
    return {};
}

void OutputFile::close()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    // Reset even when nothing was open, so a second close or the destructor afterwards does
    // nothing.
    m_handle = -1;
}

} // namespace orbel::update
