#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The fixed version record both targets embed in their executable: the
// 52-byte fixed part of a Windows version block (VS_FIXEDFILEINFO layout,
// little-endian). Windows carries it in the version resource, Linux in an ELF
// section of its own. Decoding is pure and shared.
namespace orbel {

inline constexpr std::size_t VersionRecordSize = 52;
inline constexpr std::uint32_t VersionRecordSignature = 0xFEEF04BD;

struct VersionNumber {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;

    auto operator<=>(const VersionNumber&) const = default;
};

// The four-part numbers as they stand in the record.
struct VersionRecordFields {
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
};

// The version a record stands for: the product version's first three parts,
// or the file version's when those are all zero; nothing when both are zero,
// or when the block is shorter than a record or does not carry its signature
// (nothing past the block's end is ever read).
std::optional<VersionNumber> decodeVersionRecord(std::span<const std::byte> block);

// A record with the given numbers and the fixed values of our builds (flags
// mask 0x3F, VOS_NT_WINDOWS32, VFT_APP). Used to build test fixtures.
std::array<std::byte, VersionRecordSize> encodeVersionRecord(const VersionRecordFields& fields);

// "%d.%d.%d" of the three numbers.
std::string versionText(const VersionNumber& v);
// major*100 + minor*10 + patch.
std::int64_t versionCode(const VersionNumber& v);

} // namespace orbel
