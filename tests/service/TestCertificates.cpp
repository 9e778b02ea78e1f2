/*
 * Creates X.509 certificates with OpenSSL in memory and hands them out as PEM text. A TestCa makes
 * its own key and self-signed certificate when constructed, and Issue then signs server
 * certificates with that key. TrustedCaFile writes the CA's PEM to a temporary file and points an
 * environment variable at it. OpenSSL failures that are checked surface as exceptions through
 * Check, and the handles are held in unique_ptr so that a throw frees them.
 */
#include "tests/service/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <stdexcept>

namespace quenmark::test {

namespace {

// These deleters pair each OpenSSL type with its own free function, so that unique_ptr can own it.
struct KeyFree {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const noexcept { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const noexcept { BIO_free(p); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* p) const noexcept { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Throws std::runtime_error, so a failed step ends the construction or the issuing instead of
// returning a partial result.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies
// issuer and subject for values computed from a certificate, such as the "hash" key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // X509_add_ext stores a copy, so ext still owns its object and frees it.
    Check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// Leaves the certificate without issuer, extensions and signature; the caller adds these, with the
// signature last.
Cert NewCert(const std::string& commonName, EVP_PKEY* key, long serial) {
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quenmark tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    Check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    return cert;
}

std::string ToPem(X509* cert) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
    char* data = nullptr;
    // The buffer belongs to the BIO and has no terminating zero, so the length is needed and the
    // bytes are copied out.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string ToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    Check(bio &&
              PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

bool IsIpAddress(const std::string& name) {
    return name.find_first_not_of("0123456789.") == std::string::npos ||
           name.find(':') != std::string::npos;
}

} // namespace

struct TestCa::Impl {
    Key key;
    Cert cert;
    std::string pem;
};

TestCa::TestCa() : impl_(std::make_unique<Impl>()) {
    impl_->key = NewKey();
    impl_->cert = NewCert("Quenmark Test CA", impl_->key.get(), 1);
    X509* c = impl_->cert.get();
    // Issuer and subject are the same name, which makes this a self-signed root.
    X509_set_issuer_name(c, X509_get_subject_name(c));
    AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, c, NID_subject_key_identifier, "hash");
    // The signature covers names and extensions, so it has to follow them.
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "CA signature");
    impl_->pem = ToPem(c);
}

TestCa::~TestCa() = default;

const std::string& TestCa::CertPem() const {
    return impl_->pem;
}

TlsIdentity TestCa::Issue(const std::vector<std::string>& names) const {
    // Shared by every TestCa in the process; the first certificate issued gets serial 101.
    static long serial = 100;
    Key key = NewKey();
    Cert cert = NewCert(names.empty() ? "server" : names.front(), key.get(), ++serial);
    X509* c = cert.get();
    X509_set_issuer_name(c, X509_get_subject_name(impl_->cert.get()));
    std::string san;
    for (const std::string& n : names)
        san += (san.empty() ? "" : ",") + std::string(IsIpAddress(n) ? "IP:" : "DNS:") + n;
    AddExtension(c, impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, impl_->cert.get(), NID_ext_key_usage, "serverAuth");
    if (!san.empty())
        AddExtension(c, impl_->cert.get(), NID_subject_alt_name, san);
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "server signature");
    return {ToPem(c), ToPem(key.get())};
}

TrustedCaFile::TrustedCaFile(const std::string& caPem) {
    // The old value is copied before setenv replaces it; an unset variable leaves previous_ empty,
    // and the destructor then unsets it again.
    if (const char* old = std::getenv("SSL_CERT_FILE"))
        previous_ = old;
    const auto file = dir_.Write("ca.pem", caPem);
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustedCaFile::~TrustedCaFile() {
    if (previous_)
        ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

} // namespace quenmark::test
