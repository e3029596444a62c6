/*
 * Reads and writes the trailer behind a detached signature. locate walks back from the file's end
 * through the magic and the info block to where the signature starts. trailerFor builds the same
 * bytes, so a file that ends in a signature and trailerFor of its length locates back to that
 * signature.
 */
#include "core/signature_trailer.hpp"

#include <algorithm>

namespace orbel::signature {

std::expected<Location, std::string> locate(std::span<const unsigned char> file)
{
    // The size test comes first, so the magic comparison and the later subtractions never reach
    // before the file's start.
    if (file.size() < TrailerSize ||
        !std::equal(Magic.begin(), Magic.end(), file.end() - static_cast<std::ptrdiff_t>(Magic.size()),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
        return std::unexpected("서명이 없습니다");
    const auto info = file.subspan(file.size() - TrailerSize, InfoSize);
    if (info[2] != IdTypeCms)
        return std::unexpected("알 수 없는 서명 형식입니다");
    const std::size_t size = std::size_t{info[8]} << 24 | std::size_t{info[9]} << 16 | std::size_t{info[10]} << 8 | info[11];
    // Comparing with file.size() - TrailerSize keeps the start from wrapping. With TrailerSize 39,
    // a 5000-byte signature in a 10000-byte file starts at 10000 - 39 - 5000 = 4961.
    if (size == 0 || size > MaxSignatureSize || size > file.size() - TrailerSize)
        return std::unexpected("서명의 길이가 올바르지 않습니다");
    return Location{file.size() - TrailerSize - size, size};
}

std::string trailerFor(std::size_t signatureSize)
{
    std::string out(InfoSize, '\0');
    out[2] = static_cast<char>(IdTypeCms);
    for (int i = 0; i < 4; ++i)
        out[8 + static_cast<std::size_t>(i)] = static_cast<char>((signatureSize >> (8 * (3 - i))) & 0xFF);
    out.append(Magic);
    return out;
}

} // namespace orbel::signature
