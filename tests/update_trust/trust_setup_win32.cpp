/*
 * Puts the test CA's certificate into the current user's system root store. Certificate checks
 * made later in the same process then accept chains that end at it.
 */
#include "trust_setup.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::testing {

void trustTestCa(const std::filesystem::path& caDir)
{
    std::ifstream in(caDir / "ca.der", std::ios::binary);
    ASSERT_TRUE(in) << (caDir / "ca.der");
    // The whole file is read as raw DER bytes; a failed assertion above only leaves this helper,
    // not the calling test.
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), {});
    // Wine adds to the current user's roots without asking (Windows would ask).
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    // The add replaces an equal certificate that is already present, so running the suite again in
    // the same prefix does not fail.
    EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
}

} // namespace orbel::testing
