#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The trailer that carries a detached signature appended to an executable
// (the Linux update format; signed kernel modules use the same pattern):
//
//   [ signed bytes ][ signature ][ 12-byte info ][ Magic ]
//
// info: algorithm, hash, id type (2 = PKCS#7/CMS), signer length, key-id
// length (all four unused, 0), three bytes of padding, and the signature's
// length as a big-endian 32-bit number. Pure; any thread.
namespace orbel::signature {

inline constexpr std::string_view Magic = "~Orbel signature appended~\n";
inline constexpr std::size_t InfoSize = 12;
inline constexpr std::size_t TrailerSize = InfoSize + Magic.size();
inline constexpr unsigned char IdTypeCms = 2;
// Far above any real signature (a few kilobytes with its chain).
inline constexpr std::size_t MaxSignatureSize = 256 * 1024;

struct Location {
    std::size_t signatureAt = 0; // also the length of the signed bytes
    std::size_t signatureSize = 0;
};

// Where the signature sits in `file`, or a Korean cause ("서명이 없습니다", ...).
// Reads nothing outside `file`.
std::expected<Location, std::string> locate(std::span<const unsigned char> file);

// The info block and magic that follow a signature of `signatureSize` bytes.
std::string trailerFor(std::size_t signatureSize);

} // namespace orbel::signature
