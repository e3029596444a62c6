/*
 * Binds each signature-checking procedure to its DLL by its exported name, taking the type from
 * the SDK's own declaration, so a call through one of these constants has the same signature as
 * the header's function.
 */
#pragma once

// The wintrust.dll and crypt32.dll procedures that check Authenticode
// signatures, looked up at run time (system_library.hpp).

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/windows/system_library.hpp"

namespace orbel::win32::wintrust {

// Fixes the library to wintrust.dll, so each entry below gives only the exported name and the
// function type.
template <FixedName Name, typename Fn>
using Procedure = win32::Procedure<L"wintrust.dll", Name, Fn>;

inline constexpr Procedure<"WinVerifyTrust", decltype(&::WinVerifyTrust)> WinVerifyTrust;
inline constexpr Procedure<"WTHelperProvDataFromStateData", decltype(&::WTHelperProvDataFromStateData)>
    WTHelperProvDataFromStateData;
inline constexpr Procedure<"WTHelperGetProvSignerFromChain", decltype(&::WTHelperGetProvSignerFromChain)>
    WTHelperGetProvSignerFromChain;
inline constexpr Procedure<"WTHelperGetProvCertFromChain", decltype(&::WTHelperGetProvCertFromChain)>
    WTHelperGetProvCertFromChain;

} // namespace orbel::win32::wintrust

namespace orbel::win32::crypt32 {

// The same binding for crypt32.dll; the name entry is the wide-character export, matching its
// declared type.
template <FixedName Name, typename Fn>
using Procedure = win32::Procedure<L"crypt32.dll", Name, Fn>;

inline constexpr Procedure<"CertGetCertificateChain", decltype(&::CertGetCertificateChain)> CertGetCertificateChain;
inline constexpr Procedure<"CertVerifyCertificateChainPolicy", decltype(&::CertVerifyCertificateChainPolicy)>
    CertVerifyCertificateChainPolicy;
inline constexpr Procedure<"CertFreeCertificateChain", decltype(&::CertFreeCertificateChain)> CertFreeCertificateChain;
inline constexpr Procedure<"CertGetNameStringW", decltype(&::CertGetNameStringW)> CertGetNameStringW;

} // namespace orbel::win32::crypt32
