/*
 * Tests how version records are decoded into a text and a numeric code, and how the running
 * program and other executables report their versions. Decoding cases run through decodeToPair,
 * which mirrors the client's fallback to 1.0.0 and 100 whenever decoding fails. Further tests
 * reach the running version through the plain function, the App object and the bridge, and read
 * the records of helper executables built next to the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/version.hpp"
#include "core/version_source.hpp"

namespace {

using orbel::AppVersion;
using orbel::VersionNumber;
using orbel::VersionRecordFields;

// Encodes the fields into a byte array and copies it into a vector, so cases can resize or change
// its bytes.
std::vector<std::byte> record(VersionRecordFields fields)
{
    const auto r = orbel::encodeVersionRecord(fields);
    return {r.begin(), r.end()};
}

AppVersion decodeToPair(std::span<const std::byte> block)
{
    const auto v = orbel::decodeVersionRecord(block);
    // A decoding failure is turned into the fallback pair, as the client does, so invalid blocks
    // can be listed like valid ones.
    return v ? AppVersion{orbel::versionText(*v), orbel::versionCode(*v)} : orbel::fallbackAppVersion();
}

struct DecodeCase {
    const char* what;
    std::vector<std::byte> block;
    AppVersion expected;
};

std::vector<std::byte> withSignature(std::vector<std::byte> block, std::uint32_t signature)
{
    for (std::size_t i = 0; i < 4; ++i)
        block[i] = static_cast<std::byte>((signature >> (8 * i)) & 0xFF);
    return block;
}

std::vector<std::byte> cut(std::vector<std::byte> block, std::size_t size)
{
    block.resize(size);
    return block;
}

const VersionRecordFields Build126{{1, 2, 6, 0}, {1, 2, 6, 0}};

TEST(VersionRecord, DecodesByTheRulesOfTheVersionBlock)
{
    // The code is major*100 + minor*10 + patch, so 1.2.6 gives 126 and 1.10.0 and 2.0.0 both give
    // 200. The second field wins unless its first three parts are all zero; then the first field
    // is used, and if both are zero the fallback applies. Fourth parts never count. 65535 in each
    // part gives 65535*111 = 7274385.
    const std::vector<DecodeCase> cases{
        {"this build", record(Build126), {"1.2.6", 126}},
        {"product zero, file version used", record({{2, 1, 0, 0}, {0, 0, 0, 7}}), {"2.1.0", 210}},
        {"major 0 alone does not switch", record({{9, 9, 9, 0}, {0, 3, 0, 0}}), {"0.3.0", 30}},
        {"all zero gives the fallback", record({{0, 0, 0, 0}, {0, 0, 0, 0}}), {"1.0.0", 100}},
        {"fourth parts alone count as zero", record({{0, 0, 0, 5}, {0, 0, 0, 7}}), {"1.0.0", 100}},
        {"codes collide: 1.10.0", record({{0, 0, 0, 0}, {1, 10, 0, 0}}), {"1.10.0", 200}},
        {"codes collide: 2.0.0", record({{0, 0, 0, 0}, {2, 0, 0, 0}}), {"2.0.0", 200}},
        {"codes collide: 1.2.16", record({{0, 0, 0, 0}, {1, 2, 16, 0}}), {"1.2.16", 136}},
        {"16-bit parts print unsigned", record({{0, 0, 0, 0}, {65535, 65535, 65535, 0}}),
         {"65535.65535.65535", 7274385}},
        // A block longer than a record (trailing values) still decodes.
        {"longer block", [] { auto b = record(Build126); b.resize(80); return b; }(), {"1.2.6", 126}},
        // Mended fault: the length and the signature were once taken on trust.
        {"empty block", {}, {"1.0.0", 100}},
        {"short block, one byte short", cut(record(Build126), 51), {"1.0.0", 100}},
        {"short block, signature only", cut(record(Build126), 4), {"1.0.0", 100}},
        {"foreign signature", withSignature(record(Build126), 0x12345678), {"1.0.0", 100}},
        {"signature in the wrong byte order", withSignature(record(Build126), 0xBD04EFFE), {"1.0.0", 100}},
    };
    // Each case is checked on its own, so one bad decode still lets the others report.
    for (const auto& c : cases)
        EXPECT_EQ(decodeToPair(c.block), c.expected) << c.what;
}

TEST(VersionRecord, NeverReadsPastTheBlock)
{
    // The block sits at the very end of its allocation; a read past it would
    // be caught by the address sanitizer of the debug preset.
    auto full = record(Build126);
    // Every length from 0 up to one byte short of a whole record is copied into a buffer of
    // exactly that size, and each must be refused.
    for (std::size_t n = 0; n < orbel::VersionRecordSize; ++n) {
        std::vector<std::byte> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(orbel::decodeVersionRecord(exact).has_value()) << n;
    }
}

TEST(VersionRecord, OrdersVersionsPartByPart)
{
    EXPECT_LT((VersionNumber{1, 2, 6}), (VersionNumber{1, 2, 7}));
    // 1.2.16 and 1.3.6 both give code 136, so comparing codes cannot order them; the comparison
    // goes part by part.
    EXPECT_LT((VersionNumber{1, 2, 16}), (VersionNumber{1, 3, 6})); // equal codes, different order
    EXPECT_LT((VersionNumber{1, 9, 9}), (VersionNumber{1, 10, 0}));
    EXPECT_EQ((VersionNumber{1, 2, 6}), (VersionNumber{1, 2, 6}));
}

// The test program carries the project's own version record, as the client does.
TEST(RunningVersion, IsTheBuildsVersionThroughEveryWayIn)
{
    EXPECT_EQ(orbel::getRunningAppVersion(), (AppVersion{"1.2.6", 126}));
    orbel::App app;
    EXPECT_EQ(app.GetAppVersion(), "1.2.6");
    EXPECT_EQ(app.GetCurrentAppVersionCode(), 126);
    // The bridge returns the result as JSON text, so the version arrives as a quoted string and
    // the code as a bare number.
    const auto text = orbel::bridge::invoke(app, orbel::bridge::Call{1, "GetAppVersion", orbel::bridge::Json::array(), {}});
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.payload, R"("1.2.6")");
    const auto code =
        orbel::bridge::invoke(app, orbel::bridge::Call{2, "GetCurrentAppVersionCode", orbel::bridge::Json::array(), {}});
    EXPECT_TRUE(code.ok);
    EXPECT_EQ(code.payload, "126");
}

std::filesystem::path besideMe(const std::string& name)
{
    const auto me = orbel::version_source::runningExecutableFile();
    EXPECT_TRUE(me.has_value());
    // If the executable's path is unknown, the expectation fails and the name is resolved relative
    // to the working directory.
    return me.value_or(std::filesystem::path{}).parent_path() / (name + ORBEL_EXE_SUFFIX);
}

struct FileCase {
    const char* program;
    AppVersion expected;
};

// Other executables' records, read from their files.
TEST(FileVersion, ReadsTheRecordOfAnotherFile)
{
    // Each helper program carries a different record, or none; broken or missing records must give
    // the fallback pair.
    const std::vector<FileCase> cases{
        {"version_probe_127", {"1.2.7", 127}},
        {"version_probe_125", {"1.2.5", 125}},
        {"version_probe_file_only", {"2.1.0", 210}},
        {"version_probe_030", {"0.3.0", 30}},
        {"version_probe_zero", {"1.0.0", 100}},
        {"version_probe_none", {"1.0.0", 100}},
        {"version_short_record", {"1.0.0", 100}},
        {"version_foreign_record", {"1.0.0", 100}},
    };
    for (const auto& c : cases) {
        const auto path = besideMe(c.program);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(orbel::getFileVersionInfo(path), c.expected) << c.program;
    }
    // readFileVersion reports a missing record as empty, unlike getFileVersionInfo, which
    // substitutes the fallback.
    EXPECT_FALSE(orbel::readFileVersion(besideMe("version_probe_none")).has_value());
    EXPECT_EQ(orbel::readFileVersion(besideMe("version_probe_127")), (VersionNumber{1, 2, 7}));
}

TEST(FileVersion, FilesThatAreNoExecutableGiveTheFallback)
{
    const auto dir = std::filesystem::temp_directory_path() / "orbel-version-test";
    std::filesystem::create_directories(dir);
    const auto text = dir / "not-a-program.txt";
    {
        std::FILE* f = std::fopen(text.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("plain text, not a program\n", f);
        std::fclose(f);
    }
    const auto empty = dir / "empty";
    std::fclose(std::fopen(empty.string().c_str(), "wb"));
    // Covers plain text, a zero-byte file, a missing path, a directory and the empty path; each
    // must give the fallback rather than an error.
    for (const auto& p : {text, empty, dir / "missing", dir, std::filesystem::path{}})
        EXPECT_EQ(orbel::getFileVersionInfo(p), orbel::fallbackAppVersion()) << p;
    std::filesystem::remove_all(dir);
}

} // namespace
