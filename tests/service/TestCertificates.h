#pragma once

// Certificates made at test time for the TLS face of the local test service.

#include "tests/support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenmark::test {

// A server's certificate and private key, both PEM.
struct TlsIdentity {
    std::string certPem;
    std::string keyPem;
};

// A throw-away certificate authority (EC P-256 key, valid for a day).
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CertPem() const;
    // A server certificate signed by this CA naming `names`: each an IP
    // address such as "127.0.0.1" or a host name such as "localhost".
    TlsIdentity Issue(const std::vector<std::string>& names) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes OpenSSL trust `caPem` (through SSL_CERT_FILE) while the object
// lives; restores the previous value afterwards.
class TrustedCaFile {
public:
    explicit TrustedCaFile(const std::string& caPem);
    ~TrustedCaFile();
    TrustedCaFile(const TrustedCaFile&) = delete;
    TrustedCaFile& operator=(const TrustedCaFile&) = delete;

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

} // namespace quenmark::test
