/*
 * Applies the TLS trust policy to an OpenSSL context and turns what a handshake saw into messages
 * for the user. ConfigureTlsContext resets a caller-owned TlsVerifyState, stores its address in
 * the context's ex-data slot and installs VerifyCallback. During a handshake OpenSSL calls that
 * callback for each certificate; it finds the state through the SSL object and records the leaf's
 * fingerprint and subject, the first chain failure or a pin mismatch. After a failed handshake the
 * caller passes that state to CertificateFailureMessage, or passes OpenSSL's detail to
 * HandshakeFailureMessage. Because the state hangs off the context, every handshake on that
 * context writes the same object.
 */
#include "rpc/transport/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "rpc/transport/transport_error.h"

namespace adrelon::transport {

namespace {

// One ex-data index serves all contexts and is fetched on the first call; the function-local
// static makes that initialisation happen once, even with concurrent callers.
int StateIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

TlsVerifyState* StateOf(X509_STORE_CTX* store) {
    // OpenSSL keeps the SSL being verified in the store context at a fixed index. From the SSL
    // this reaches its context, and from the context the state that ConfigureTlsContext stored; a
    // context never configured here yields null.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl) return nullptr;
    return static_cast<TlsVerifyState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), StateIndex()));
}

std::string SubjectLine(X509* certificate) {
    // X509_NAME_oneline writes at most 511 characters and a terminating NUL, so a longer subject
    // is cut short.
    char buffer[512] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate), buffer, sizeof buffer);
    return buffer;
}

int VerifyCallback(int preverified, X509_STORE_CTX* store) {
    // Without a state the certificate is refused, because returning 0 fails the handshake.
    TlsVerifyState* state = StateOf(store);
    if (!state) return 0;
    const int depth = X509_STORE_CTX_get_error_depth(store);
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    // Only the leaf at depth 0 is recorded, so Fingerprint and Subject describe the server's own
    // certificate in both the pinned and the unpinned case.
    if (depth == 0 && certificate) {
        state->Fingerprint = CertificateFingerprint(certificate);
        state->Subject = SubjectLine(certificate);
    }
    if (!state->Pin.empty()) {
        // The pinned certificate alone decides; the chain above it does not matter.
        if (depth != 0) return 1;
        // Pin is normalised and CertificateFingerprint uses the same upper-case colon layout, so a
        // plain string compare is enough. An empty fingerprint from a failed digest never equals a
        // 64-digit pin. Clearing the store's error lets the handshake go on even where OpenSSL had
        // flagged the leaf.
        if (certificate && state->Fingerprint == state->Pin) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        // Recorded so that CertificateFailureMessage reports a pin mismatch rather than a chain
        // problem.
        state->PinMismatch = true;
        return 0;
    }
    // Without a pin, OpenSSL's own verdict stands; only the first failure's text is kept, and
    // later failures leave it unchanged.
    if (!preverified && state->Problem.empty())
        state->Problem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    return preverified;
}

} // namespace

// Example: "ab cd:ef..." with 64 digits in all gives "AB:CD:EF:...", which is 32 pairs and 31
// colons, 95 characters.
std::string NormalizeFingerprint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t') continue;
        // Subtracting 32 moves a-f to upper case; any other letter then fails the hex test below.
        const char upper = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
        if (!((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F')))
            throw TransportError(TransportErrorKind::Setup,
                                 "The pinned certificate fingerprint is not a SHA-256 fingerprint "
                                 "(64 hexadecimal digits, colons allowed).");
        digits.push_back(upper);
    }
    // Counted after separators are dropped, so "AB:CD" counts 4 digits.
    if (digits.size() != 64)
        throw TransportError(TransportErrorKind::Setup,
                             "The pinned certificate fingerprint is not a SHA-256 fingerprint "
                             "(64 hexadecimal digits, colons allowed).");
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i) out.push_back(':');
        out += digits.substr(i, 2);
    }
    return out;
}

std::string CertificateFingerprint(X509* certificate) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Returns empty when the digest fails. For SHA-256 length is 32, giving 95 characters.
    if (!X509_digest(certificate, EVP_sha256(), digest, &length)) return {};
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        if (i) out.push_back(':');
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

void ConfigureTlsContext(SSL_CTX* context, const TlsTrust& trust, TlsVerifyState& state) {
    // Resetting first means nothing from an earlier configuration remains. A bad pin throws here,
    // before the context is touched.
    state = TlsVerifyState{};
    if (!trust.PinnedSha256.empty()) state.Pin = NormalizeFingerprint(trust.PinnedSha256);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A maximum of 0 sets no upper bound, so the newest version OpenSSL supports, TLS 1.3, stays
    // allowed.
    SSL_CTX_set_max_proto_version(context, 0);
    // The system store is loaded first, so a CA file adds to it rather than replacing it.
    SSL_CTX_set_default_verify_paths(context);
    if (!trust.CaFile.empty() && SSL_CTX_load_verify_locations(context, trust.CaFile.c_str(), nullptr) != 1)
        throw TransportError(TransportErrorKind::Setup,
                             "Cannot load the CA file \"" + trust.CaFile + "\": " + TakeOpenSslErrors() +
                                 ". Name a readable file of PEM certificates in the CA file setting.");
    // Only the address is stored, so state must outlive every handshake on this context.
    SSL_CTX_set_ex_data(context, StateIndex(), &state);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, VerifyCallback);
}

std::string CertificateFailureMessage(const std::string& endpoint, const TlsVerifyState& state,
                                      const std::string& detail) {
    // Fingerprint is empty when the handshake failed before the callback saw the leaf.
    const std::string fingerprint = state.Fingerprint.empty() ? "unknown" : state.Fingerprint;
    // A pin mismatch takes precedence. With a pin, Problem is never set, because the callback
    // returns before that step.
    if (state.PinMismatch)
        return "The certificate of the server " + endpoint +
               " does not match the pinned certificate fingerprint. The server presented a certificate" +
               (state.Subject.empty() ? "" : " for " + state.Subject) + " with the SHA-256 fingerprint " + fingerprint +
               ". If that certificate was replaced on purpose, enter the new fingerprint in "
               "the pinned certificate setting; otherwise do not connect.";
    // The callback's own verification text is preferred over the caller's OpenSSL detail.
    std::string reason = !state.Problem.empty() ? state.Problem : detail;
    return "The certificate of the server " + endpoint + " could not be verified (" + reason +
           "). The server presented a certificate" + (state.Subject.empty() ? "" : " for " + state.Subject) +
           " with the SHA-256 fingerprint " + fingerprint +
           ". To trust this server, name the CA certificate that issued it in the CA file setting, or, "
           "after checking the fingerprint with the server's administrator, enter it in the pinned "
           "certificate setting.";
}

namespace {

// OpenSSL's reasons for an answer that is no TLS record at all: a peer speaking plain text.
bool AnswerIsNotTls(const std::string& detail) {
    for (const char* reason : {"wrong version number", "packet length too long", "record layer failure"})
        if (detail.find(reason) != std::string::npos) return true;
    return false;
}

} // namespace

std::string HandshakeFailureMessage(const std::string& endpoint, const std::string& detail) {
    // The plain-text test runs first. "wrong version number" also contains "version" and would
    // otherwise get the old-TLS hint below.
    if (AnswerIsNotTls(detail))
        return "The server " + endpoint + " did not answer with TLS (" + detail +
               "): the port speaks plain text. Either \"Verschlüsselung verwenden\" is switched on for a server "
               "without encryption, or the port is wrong (the encrypted service listens on another port).";
    std::string message = "The TLS handshake with the server " + endpoint + " failed";
    if (!detail.empty()) message += " (" + detail + ")";
    message += ".";
    if (detail.find("protocol") != std::string::npos || detail.find("version") != std::string::npos)
        message += " The server may offer only TLS versions older than 1.2, which are refused; it must "
                   "support TLS 1.2 or 1.3.";
    return message;
}

std::string TakeOpenSslErrors() {
    std::string out;
    // Drains OpenSSL's error queue, so a second call returns empty. The short reason text is used,
    // falling back to the full formatted error when OpenSSL has no reason string for the code.
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        const char* reason = ERR_reason_error_string(code);
        if (!out.empty()) out += "; ";
        out += reason ? reason : buffer;
    }
    return out;
}

} // namespace adrelon::transport
