#include "core/version_record.hpp"

namespace orbel {
namespace {

// Offsets of the fields read, in bytes from the record's start.
constexpr std::size_t SignatureAt = 0;
constexpr std::size_t FileVersionAt = 8; // dwFileVersionMS, dwFileVersionLS
constexpr std::size_t ProductVersionAt = 16; // dwProductVersionMS, dwProductVersionLS

std::uint32_t word32(std::span<const std::byte> b, std::size_t at)
{
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}

// Major, minor and patch of a four-part version stored as two words (the
// fourth part, the low half of the second word, is never used).
VersionNumber threeParts(std::span<const std::byte> b, std::size_t at)
{
    const std::uint32_t ms = word32(b, at), ls = word32(b, at + 4);
    return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
            static_cast<std::uint16_t>(ls >> 16)};
}

void putWord32(std::array<std::byte, VersionRecordSize>& out, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

std::uint32_t pack(std::uint16_t high, std::uint16_t low) { return std::uint32_t{high} << 16 | low; }

} // namespace

std::optional<VersionNumber> decodeVersionRecord(std::span<const std::byte> block)
{
    if (block.size() < VersionRecordSize || word32(block, SignatureAt) != VersionRecordSignature)
        return std::nullopt;
    constexpr VersionNumber zero{};
    VersionNumber v = threeParts(block, ProductVersionAt);
    if (v == zero)
        v = threeParts(block, FileVersionAt);
    if (v == zero)
        return std::nullopt;
    return v;
}

std::array<std::byte, VersionRecordSize> encodeVersionRecord(const VersionRecordFields& f)
{
    std::array<std::byte, VersionRecordSize> out{};
    putWord32(out, 0, VersionRecordSignature);
    putWord32(out, 4, 0x00010000); // structure version 1.0
    putWord32(out, 8, pack(f.fileVersion[0], f.fileVersion[1]));
    putWord32(out, 12, pack(f.fileVersion[2], f.fileVersion[3]));
    putWord32(out, 16, pack(f.productVersion[0], f.productVersion[1]));
    putWord32(out, 20, pack(f.productVersion[2], f.productVersion[3]));
    putWord32(out, 24, 0x3F); // flags mask
    putWord32(out, 28, 0); // flags
    putWord32(out, 32, 0x00040004); // VOS_NT_WINDOWS32
    putWord32(out, 36, 1); // VFT_APP
    // Subtype and date stay zero.
    return out;
}

std::string versionText(const VersionNumber& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::int64_t versionCode(const VersionNumber& v)
{
    return std::int64_t{v.major} * 100 + std::int64_t{v.minor} * 10 + v.patch;
}

} // namespace orbel
