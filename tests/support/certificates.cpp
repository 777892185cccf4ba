/*
 * Builds the TLS test material once per test program by running the openssl command through Shell.
 * Certificates makes a temporary folder on its first call, and MakeCertificates writes a test CA,
 * two server certificates signed by that CA and a self-signed certificate into it.
 * MakeCertificates then fills TestCertificates with the file paths and the SHA-256 fingerprints.
 */
#include "tests/support/certificates.h"

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace adrelon::testing {

namespace {

std::string Fingerprint(const std::string& cert) {
    // "sha256 Fingerprint=AB:CD:..."
    std::string out = Shell("openssl x509 -noout -fingerprint -sha256 -in '" + cert + "'");
    const size_t eq = out.find('=');
    // Keeps what follows the first '='; if the output has no '=', npos + 1 wraps to 0 and the
    // whole text is kept.
    out = out.substr(eq + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void MakeCertificates(TestCertificates& c) {
    const std::string d = c.Folder;
    // Each key is a new P-256 EC key, written without a passphrase (-nodes) so that servers can
    // load it without a prompt.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    Shell("cd '" + d + "' && openssl req -x509" + ec +
          "-keyout ca.key -out ca.pem -days 3 -subj '/CN=Adrelon Test CA' "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    // Issues a leaf certificate signed by ca.pem: it makes a key and a request, then an extension
    // file with the given subjectAltName, CA:FALSE and serverAuth; -CAcreateserial lets the first
    // signing create the CA's serial file.
    auto issue = [&](const std::string& name, const std::string& cn, const std::string& san) {
        Shell("cd '" + d + "' && openssl req" + ec + "-keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + cn +
              "' && printf 'subjectAltName=" + san +
              "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name +
              ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3 -out " +
              name + ".pem -extfile " + name + ".ext");
    };
    issue("server", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    issue("wronghost", "wrong.example", "DNS:wrong.example");
    Shell("cd '" + d + "' && openssl req -x509" + ec +
          "-keyout self.key -out self.pem -days 3 -subj '/CN=localhost' -addext "
          "subjectAltName=DNS:localhost,IP:127.0.0.1");
    c.CaFile = d + "ca.pem";
    c.ServerCert = d + "server.pem";
    c.ServerKey = d + "server.key";
    c.WrongHostCert = d + "wronghost.pem";
    c.WrongHostKey = d + "wronghost.key";
    c.SelfSignedCert = d + "self.pem";
    c.SelfSignedKey = d + "self.key";
    c.ServerFingerprint = Fingerprint(c.ServerCert);
    c.SelfSignedFingerprint = Fingerprint(c.SelfSignedCert);
    c.WrongHostFingerprint = Fingerprint(c.WrongHostCert);
}

} // namespace

const TestCertificates& Certificates() {
    static TempFolder folder("transport-test-");
    // Function-local statics, so the openssl commands run only on the first call and the folder
    // keeps the files until the program ends.
    static const TestCertificates certificates = [] {
        TestCertificates c;
        c.Folder = folder.Path();
        MakeCertificates(c);
        return c;
    }();
    return certificates;
}

} // namespace adrelon::testing
