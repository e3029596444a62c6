#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

// Trust in a downloaded update, checked before anything may run it. Every
// failure's message is "업데이트 파일 검증 실패: " and the cause. Stateless,
// any thread; the file is only read, never changed or deleted (deleting a
// rejected file is the caller's job).
namespace orbel {

inline constexpr std::string_view VerificationFailedPhrase = "업데이트 파일 검증 실패";

// The file's signature is intact, its signing certificate chains to a trusted
// root and is meant for code signing, and the certificate's subject common
// name equals `signerName`. Windows: Authenticode (WinVerifyTrust plus the
// Authenticode chain policy) against the system's roots. Linux: a CMS
// signature appended to the file, checked against the CA certificate embedded
// at build time (ORBEL_UPDATE_CA_CERT; a build without one refuses every file).
// One implementation file per system (signature_win32.cpp, signature_linux.cpp).
std::expected<void, Error> verifySigner(const std::filesystem::path& path, std::string_view signerName);

// Everything a downloaded update must pass: verifySigner with the build's
// signer name, then the file's own version record must be newer than the
// running executable's (no rollback to an older or the same build).
std::expected<void, Error> verifyUpdateFile(const std::filesystem::path& path);

} // namespace orbel
