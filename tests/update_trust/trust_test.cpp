// Signature and version checks of downloaded updates, against files signed
// at test time (make_fixtures.sh) with a throw-away CA: on Linux the CA is
// the one embedded into this program, on Windows it is added to the wine
// prefix's root store by the test itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/update_trust.hpp"
#include "core/version_source.hpp"
#include "trust_setup.hpp"

#include <orbel/build_config.hpp>

namespace {

namespace fs = std::filesystem;

// Fixtures sit next to the test program. If its path is unknown, the result falls back to the
// relative path "trust-fixtures".
fs::path fixtures()
{
    const auto me = orbel::version_source::runningExecutableFile();
    return me.value_or(fs::path{}).parent_path() / "trust-fixtures";
}

struct TrustCase {
    const char* file;
    const char* signerCause; // empty: verifySigner passes
    const char* updateCause; // empty: verifyUpdateFile passes
};

// Flattens a check's result to its message, with an empty string meaning success, so both checks
// can be compared the same way.
std::string message(const std::expected<void, orbel::Error>& r) { return r ? std::string{} : r.error().message; }

// A failure must carry the common prefix and contain the expected cause anywhere after it. A
// success must give an empty message.
void expectCause(const std::string& got, const char* cause, const char* what)
{
    if (!*cause) {
        EXPECT_EQ(got, "") << what;
        return;
    }
    EXPECT_TRUE(got.starts_with("업데이트 파일 검증 실패: ")) << what << ": " << got;
    EXPECT_NE(got.find(cause), std::string::npos) << what << ": " << got;
}

class UpdateTrust : public ::testing::Test {
protected:
    // The CA directory is a sibling of the fixtures directory, both beside the executable, and is
    // trusted once before any case runs.
    static void SetUpTestSuite() { orbel::testing::trustTestCa(fixtures().parent_path() / "trust-ca"); }
};

TEST_F(UpdateTrust, AcceptsOnlyAGoodNewerBuildFromThePublisher)
{
    // verifySigner checks only the signature and the signer. verifyUpdateFile also checks the
    // version, so "older" and "no-version" pass the first check and fail the second.
    const std::vector<TrustCase> cases{
        {"good", "", ""},
        {"unsigned", "서명이 없습니다", "서명이 없습니다"},
        {"text", "서명이 없습니다", "서명이 없습니다"},
        {"wrong-signer", "서명자가 다릅니다 (Someone Else)", "서명자가 다릅니다"},
        {"tampered", "변조됨", "변조됨"},
        {"untrusted-ca", "신뢰할 수 있는 인증 기관이 서명한 인증서가 아닙니다", "신뢰할 수 있는"},
        {"not-for-code", "코드 서명용 인증서가 아닙니다", "코드 서명용"},
        // Signed and intact, but not newer than the running 1.2.6: no rollback.
        {"older", "", "새 버전이 아닙니다 (1.2.5, 실행 중 1.2.6)"},
        {"no-version", "", "파일에 버전 정보가 없습니다"},
        {"missing", "파일을 열 수 없습니다", "파일을 열 수 없습니다"},
    };
    const std::string signer(orbel::config::UpdateSignerName);
    for (const auto& c : cases) {
        const fs::path file = fixtures() / c.file;
        // Only "missing" is expected not to exist; for any other name, an absent fixture stops the
        // test instead of passing as an open error.
        if (std::string(c.file) != "missing") {
            ASSERT_TRUE(fs::exists(file)) << file;
        }
        expectCause(message(orbel::verifySigner(file, signer)), c.signerCause, c.file);
        expectCause(message(orbel::verifyUpdateFile(file)), c.updateCause, c.file);
    }
}

TEST_F(UpdateTrust, TheSignerNameMustMatchExactly)
{
    const fs::path good = fixtures() / "good";
    const std::string signer(orbel::config::UpdateSignerName);
    EXPECT_TRUE(orbel::verifySigner(good, signer));
    // A trailing space, one character too few, a shorter name and the empty string must each be
    // refused, so no prefix or padding match is accepted.
    for (const std::string& other : {signer + " ", signer.substr(0, signer.size() - 1), std::string("Orbel"),
                                     std::string{}})
        EXPECT_FALSE(orbel::verifySigner(good, other)) << "'" << other << "'";
}

TEST_F(UpdateTrust, ChecksLeaveTheFileAsItWas)
{
    // Covers a passing file and two files that fail at different stages. The result is discarded
    // on purpose; only the bytes are compared.
    for (const char* name : {"good", "tampered", "older"}) {
        const fs::path file = fixtures() / name;
        std::ifstream before(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), {});
        (void)orbel::verifyUpdateFile(file);
        std::ifstream after(file, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes) << name;
    }
}

} // namespace
