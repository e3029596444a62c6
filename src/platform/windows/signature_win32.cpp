// Signatures of Windows updates: Authenticode. WinVerifyTrust checks the
// signature and the file's digest; the signing certificate's chain is then
// checked once more with the Authenticode chain policy for code signing,
// because some implementations of WinVerifyTrust (wine's) accept any root.
// On Windows the second check agrees with the first.
#include "core/update_trust.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

#include "platform/windows/utf16.hpp"
#include "platform/windows/wintrust.hpp"

namespace orbel {
namespace {
namespace wt = win32::wintrust;
namespace c32 = win32::crypt32;

// Every refusal shares the verification-failed phrase, with the specific cause attached by
// withCause.
std::unexpected<Error> refused(std::string_view cause)
{
    return std::unexpected(withCause(VerificationFailedPhrase, cause));
}

std::string hex(LONG code)
{
    // Sixteen characters hold "0x", eight hex digits and the terminator; a negative code prints as
    // its unsigned 32-bit pattern.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string trustCause(LONG status)
{
    // WinVerifyTrust and chain-policy codes map to a cause phrase, with related codes sharing one
    // phrase; any other code is shown with its hex value.
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return "서명이 없습니다";
    case TRUST_E_BAD_DIGEST:
    case CRYPT_E_HASH_VALUE:
        return "서명이 파일 내용과 맞지 않습니다 (변조됨)";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_EXPLICIT_DISTRUST:
        return "신뢰할 수 있는 인증 기관이 서명한 인증서가 아닙니다";
    case CERT_E_EXPIRED:
        return "인증서의 유효 기간이 지났습니다";
    case CERT_E_WRONG_USAGE:
        return "코드 서명용 인증서가 아닙니다";
    default:
        return "서명을 확인할 수 없습니다 (" + hex(status) + ")";
    }
}

// Verification state that WinVerifyTrust keeps until it is told to close it.
class TrustState {
public:
    explicit TrustState(const std::wstring& file) : m_file(file)
    {
        m_fileInfo.cbStruct = sizeof m_fileInfo;
        // m_data points at m_fileInfo, which points into m_file's buffer, so a copy would point
        // into the original; this is why the copy operations are deleted.
        m_fileInfo.pcwszFilePath = m_file.c_str();
        m_data.cbStruct = sizeof m_data;
        m_data.dwUIChoice = WTD_UI_NONE;
        // Revocation lists would need the network at update time; the chain,
        // the digest and the signer name are what is checked.
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_fileInfo;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;
    ~TrustState()
    {
        // Only a state that verify ran on holds WinVerifyTrust data. The close action releases
        // that data, including the certificates that signer() hands out.
        if (m_verified) {
            m_data.dwStateAction = WTD_STATEACTION_CLOSE;
            wt::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
        }
    }

    LONG verify()
    {
        // The flag is set before the call, so the destructor closes the state even after a failed
        // verification.
        m_verified = true;
        return wt::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }

    // The signing certificate, owned by the state.
    PCCERT_CONTEXT signer() const
    {
        // The provider data leads to signer 0 and then to certificate 0 of its chain, which is the
        // signing certificate itself; any missing step gives null.
        CRYPT_PROVIDER_DATA* provider = wt::WTHelperProvDataFromStateData(m_data.hWVTStateData);
        if (!provider)
            return nullptr;
        CRYPT_PROVIDER_SGNR* sgnr = wt::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (!sgnr)
            return nullptr;
        CRYPT_PROVIDER_CERT* cert = wt::WTHelperGetProvCertFromChain(sgnr, 0);
        return cert ? cert->pCert : nullptr;
    }

private:
    std::wstring m_file;
    GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO m_fileInfo{};
    WINTRUST_DATA m_data{};
    bool m_verified = false;
};

// The certificate's chain, for code signing, against the system's roots.
std::expected<void, Error> checkChain(PCCERT_CONTEXT cert)
{
    LPSTR codeSigning = const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    // AND matching with a single identifier requires the whole chain to be valid for code signing.
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &codeSigning;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The signature's own certificates (its store) supply the intermediates.
    if (!c32::CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain) || !chain)
        return refused("인증서 체인을 만들 수 없습니다");
    // The chain's own status is read here because the chain is freed before the flags are
    // examined.
    const DWORD chainErrors = chain->TrustStatus.dwErrorStatus;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The policy error is checked first, then the chain flags, each mapped to the phrase of the
    // matching trust code. An untrusted root, a partial chain or a bad signature found in the
    // flags is refused even when the policy reports no error.
    const BOOL ran = c32::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status);
    c32::CertFreeCertificateChain(chain);
    if (!ran)
        return refused("인증서 체인을 확인할 수 없습니다");
    if (status.dwError != 0)
        return refused(trustCause(static_cast<LONG>(status.dwError)));
    if (chainErrors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return refused(trustCause(CERT_E_WRONG_USAGE));
    if (chainErrors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_SIGNATURE_VALID))
        return refused(trustCause(CERT_E_UNTRUSTEDROOT));
    if (chainErrors & CERT_TRUST_IS_NOT_TIME_VALID)
        return refused(trustCause(CERT_E_EXPIRED));
    return {};
}

std::string commonName(PCCERT_CONTEXT cert)
{
    const LPVOID oid = const_cast<LPSTR>(szOID_COMMON_NAME);
    // With no buffer the call returns the length including the terminator, so 1 means an empty
    // name; a common name "Foo" gives 4 and is resized to 3.
    const DWORD n = c32::CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring name(n, L'\0');
    c32::CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, name.data(), n);
    name.resize(n - 1);
    return win32::narrow(name);
}

} // namespace

std::expected<void, Error> verifySigner(const std::filesystem::path& path, std::string_view signerName)
{
    // Reports whether WinVerifyTrust could be resolved; without it nothing can be checked.
    if (!wt::WinVerifyTrust.available())
        return refused("서명 확인 기능을 찾을 수 없습니다");
    std::error_code ec;
    // status follows symlinks, so a link to a regular file passes; an error, a missing path or
    // anything that is not a regular file is refused before WinVerifyTrust opens it.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return refused("파일을 열 수 없습니다");
    if (!std::filesystem::is_regular_file(status))
        return refused("일반 파일이 아닙니다");
    TrustState state(path.native());
    // Any nonzero result is a refusal; only 0 means the signature and digest held.
    if (const LONG status = state.verify(); status != 0)
        return refused(trustCause(status));
    // signer points into state, so it is used only while state is alive, before its destructor
    // closes the verification data.
    PCCERT_CONTEXT signer = state.signer();
    if (!signer)
        return refused("서명자 인증서를 찾을 수 없습니다");
    if (auto chain = checkChain(signer); !chain)
        return chain;
    const std::string name = commonName(signer);
    // The name is compared byte for byte, so case and spacing must match exactly; a certificate
    // with no common name is reported with a placeholder.
    if (name != signerName)
        return refused("서명자가 다릅니다 (" + (name.empty() ? std::string("이름 없음") : name) + ")");
    return {};
}

} // namespace orbel
