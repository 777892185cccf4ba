#pragma once
// TLS material made with the openssl command for tests of the secure transports.

#include <string>

namespace adrelon::testing {

// Certificates in a private folder, made once per test program: a test CA, a server
// certificate it issued for localhost/127.0.0.1/::1, one it issued for another host, and a
// self-signed one for localhost.
struct TestCertificates {
    std::string Folder;
    std::string CaFile;
    std::string ServerCert, ServerKey;
    std::string WrongHostCert, WrongHostKey;
    std::string SelfSignedCert, SelfSignedKey;
    // SHA-256 fingerprints as "AB:CD:...".
    std::string ServerFingerprint, SelfSignedFingerprint, WrongHostFingerprint;
};
const TestCertificates& Certificates();

} // namespace adrelon::testing
