// Signatures of Linux updates: a CMS (PKCS#7) detached signature over the
// file's leading bytes, appended to the ELF file with a fixed trailer, as
// signed kernel modules carry theirs. The loader ignores bytes after the last
// segment, so the signed program runs unchanged.
//
//   [ ELF file ][ DER CMS signature ][ 12-byte info ][ "~Orbel signature appended~\n" ]
//
// The info block keeps the kernel's layout: algorithm, hash, id type (2 =
// PKCS#7), signer and key-id lengths (unused, 0), three bytes of padding, and
// the signature's length as a big-endian 32-bit number.
#include "core/update_trust.hpp"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/signature_trailer.hpp"
#include "platform/linux/update_ca.hpp"

namespace orbel {
namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const noexcept { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
struct CertStackDeleter {
    void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_free(s); }
};
using SignersPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

std::unexpected<Error> refused(std::string_view cause)
{
    return std::unexpected(withCause(VerificationFailedPhrase, cause));
}

// The whole file, mapped read-only; the digest streams over it from the page cache.
class MappedFile {
public:
    static std::expected<MappedFile, Error> open(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return refused("파일을 열 수 없습니다");
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return refused("일반 파일이 아닙니다");
        }
        MappedFile file;
        file.m_size = static_cast<std::size_t>(st.st_size);
        if (file.m_size > 0) {
            void* p = ::mmap(nullptr, file.m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                return refused("파일을 읽을 수 없습니다");
            }
            file.m_data = static_cast<const unsigned char*>(p);
        }
        ::close(fd);
        return file;
    }
    MappedFile(MappedFile&& o) noexcept : m_data(std::exchange(o.m_data, nullptr)), m_size(std::exchange(o.m_size, 0)) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    std::span<const unsigned char> bytes() const { return {m_data, m_size}; }

private:
    MappedFile() = default;
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

std::expected<StorePtr, Error> trustedStore()
{
    const char* pem = orbelUpdateCaPem ? orbelUpdateCaPem() : nullptr;
    if (!pem || !*pem)
        return refused("이 빌드에는 신뢰할 업데이트 인증 기관이 없습니다");
    StorePtr store(X509_STORE_new());
    BioPtr in(BIO_new_mem_buf(pem, -1));
    if (!store || !in)
        return refused("인증서 저장소를 만들 수 없습니다");
    int added = 0;
    while (X509Ptr ca{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
        if (X509_STORE_add_cert(store.get(), ca.get()) == 1)
            ++added;
    }
    if (added == 0)
        return refused("내장된 인증 기관 인증서를 읽을 수 없습니다");
    // The S/MIME purpose CMS checks by default would demand e-mail protection;
    // code signing is checked on the signer below.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

// The subject's one common name, as UTF-8; nothing when it has none or several.
std::optional<std::string> commonName(X509* cert)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, at) >= 0)
        return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (n < 0)
        return std::nullopt;
    std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return name;
}

} // namespace

std::expected<void, Error> verifySigner(const std::filesystem::path& path, std::string_view signerName)
{
    auto file = MappedFile::open(path);
    if (!file)
        return std::unexpected(file.error());
    const auto located = signature::locate(file->bytes());
    if (!located)
        return refused(located.error());
    if (located->signatureAt > static_cast<std::size_t>(INT_MAX))
        return refused("파일이 너무 큽니다");
    auto store = trustedStore();
    if (!store)
        return std::unexpected(store.error());

    const auto sig = file->bytes().subspan(located->signatureAt, located->signatureSize);
    BioPtr sigBio(BIO_new_mem_buf(sig.data(), static_cast<int>(sig.size())));
    CmsPtr cms(sigBio ? d2i_CMS_bio(sigBio.get(), nullptr) : nullptr);
    if (!cms)
        return refused("서명을 해석할 수 없습니다");
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return refused("서명자가 하나가 아닙니다");

    const auto content = file->bytes().first(located->signatureAt);
    BioPtr contentBio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!contentBio)
        return refused("파일을 읽을 수 없습니다");
    if (CMS_verify(cms.get(), nullptr, store->get(), contentBio.get(), nullptr, CMS_BINARY) != 1) {
        // Tell a changed file from an untrusted signer: check once more without the chain.
        BioPtr again(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
        const bool intact =
            again && CMS_verify(cms.get(), nullptr, store->get(), again.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
        return refused(intact ? "신뢰할 수 있는 인증 기관이 서명한 인증서가 아닙니다" : "서명이 파일 내용과 맞지 않습니다 (변조됨)");
    }
    SignersPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return refused("서명자가 하나가 아닙니다");
    X509* signer = sk_X509_value(signers.get(), 0);
    if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        return refused("코드 서명용 인증서가 아닙니다");
    const auto name = commonName(signer);
    if (!name || *name != signerName)
        return refused("서명자가 다릅니다 (" + name.value_or("이름 없음") + ")");
    return {};
}

} // namespace orbel
