/*
 * Checks how sig::locate finds a signature appended to a file. Each case builds the file's bytes,
 * runs locate, and compares either the signature's offset and size or the exact error text. A
 * second test pins the bytes that trailerFor writes, so the layout cannot drift. Signed files here
 * are always content, then signature, then the trailer for the signature's length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/signature_trailer.hpp"

namespace {

namespace sig = orbel::signature;

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string signedFile(const std::string& content, const std::string& signature)
{
    // The trailer goes last, so locate reads it at the file's end and steps back by the recorded
    // size to reach the signature.
    return content + signature + sig::trailerFor(signature.size());
}

std::string withInfoByte(std::string file, std::size_t infoIndex, char value)
{
    // Indexes count from the trailer's first byte, TrailerSize bytes before the end. The file is
    // taken by value, so the caller's copy is left unchanged.
    file[file.size() - sig::TrailerSize + infoIndex] = value;
    return file;
}

struct LocateCase {
    const char* what;
    std::string file;
    std::size_t at; // where the signature starts; unused when an error is expected
    std::size_t size;
    const char* error; // empty: found
};

TEST(SignatureTrailer, LocatesTheSignatureOrSaysWhyNot)
{
    const std::string content = "\x7f" "ELF program bytes";
    const std::string signature(300, 'S');
    const std::string good = signedFile(content, signature);
    // Worked numbers: content is 18 bytes and the signature 300 (0x012C), so the good file gives
    // 18 and 300. Setting trailer byte 10 to 0x02 makes the stored length 0x022C, that is 556,
    // which is more than the 318 bytes in front of the trailer.
    const std::vector<LocateCase> cases{
        {"signed file", good, content.size(), signature.size(), ""},
        {"nothing but a signature", signedFile("", "S"), 0, 1, ""},
        {"unsigned file", content, 0, 0, "서명이 없습니다"},
        {"empty file", "", 0, 0, "서명이 없습니다"},
        {"magic alone", std::string(sig::Magic), 0, 0, "서명이 없습니다"},
        {"magic cut by one byte", good.substr(0, good.size() - 1), 0, 0, "서명이 없습니다"},
        {"another id type", withInfoByte(good, 2, 1), 0, 0, "알 수 없는 서명 형식입니다"},
        // A length that points before the file's start must not be followed.
        {"length past the start", withInfoByte(good, 10, '\x02'), 0, 0, "서명의 길이가 올바르지 않습니다"},
        {"length zero", signedFile(content, ""), 0, 0, "서명의 길이가 올바르지 않습니다"},
        {"length over the limit", signedFile("", std::string(sig::MaxSignatureSize + 1, 'S')), 0, 0,
         "서명의 길이가 올바르지 않습니다"},
    };
    for (const auto& c : cases) {
        const auto file = bytes(c.file);
        const auto r = sig::locate(file);
        // An empty error text marks a case that must succeed; any other text must equal locate's
        // error exactly.
        if (*c.error) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        } else {
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            EXPECT_EQ(r->signatureAt, c.at) << c.what;
            EXPECT_EQ(r->signatureSize, c.size) << c.what;
        }
    }
}

TEST(SignatureTrailer, KeepsTheKernelModuleLayout)
{
    const std::string t = sig::trailerFor(0x01020304);
    ASSERT_EQ(t.size(), sig::TrailerSize);
    // The last four of the first twelve bytes hold the length in big-endian order, so 0x01020304
    // becomes 01 02 03 04. Byte 2, which the "another id type" case changes, is 0x02. The 27-byte
    // text follows, 39 bytes in all.
    EXPECT_EQ(t.substr(0, 12), std::string("\0\0\x02\0\0\0\0\0\x01\x02\x03\x04", 12));
    EXPECT_EQ(t.substr(12), "~Orbel signature appended~\n");
}

} // namespace
