#pragma once
// TLS policy shared by both transports: TLS 1.2 at least, 1.3 allowed, chain and host name
// checked against the system store (plus an optional CA file), or one pinned certificate.

#include <string>
#include <string_view>

#include "rpc/transport/transport_settings.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace adrelon::transport {

// What the certificate check saw during one handshake; filled by the verify callback.
struct TlsVerifyState {
    std::string Pin;         // normalised pinned fingerprint, empty when not pinned
    std::string Fingerprint; // SHA-256 of the server certificate, "AB:CD:..."
    std::string Subject;     // its subject, one line
    std::string Problem;     // the first verification failure, empty when none
    bool PinMismatch = false;
};

// "AB:CD:..." (32 upper-case hex pairs); throws TransportError (Setup) when text is not a
// SHA-256 fingerprint. Colons, blanks and case in text do not matter.
std::string NormalizeFingerprint(std::string_view text);

// SHA-256 fingerprint of a certificate as "AB:CD:...".
std::string CertificateFingerprint(X509* certificate);

// Sets the protocol floor, adds the system store and trust.CaFile, and installs the verify
// callback that fills state. With a pin, the pin alone decides: the chain and host name are
// not checked and only the pinned certificate is accepted. state must outlive the context's
// handshakes. Throws TransportError (Setup) when the CA file cannot be loaded.
void ConfigureTlsContext(SSL_CTX* context, const TlsTrust& trust, TlsVerifyState& state);

// The message for a failed certificate check: what failed, the server certificate's
// fingerprint, and how to trust the server.
std::string CertificateFailureMessage(const std::string& endpoint, const TlsVerifyState& state,
                                      const std::string& detail);

// The message for a handshake that failed for another reason: an answer that is no TLS at
// all (encryption on against a plain port), protocol versions, ...
std::string HandshakeFailureMessage(const std::string& endpoint, const std::string& detail);

// The OpenSSL error queue as one line, then cleared.
std::string TakeOpenSslErrors();

} // namespace adrelon::transport
