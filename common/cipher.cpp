// Encryption of short strings: Blowfish in CBC mode, keyed from the RIPEMD-256 digest of a
// key text. Each result carries a fresh random starting vector in front of the cipher bytes,
// so equal inputs never give equal outputs; the whole is written as base64.

#include <array>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/ripemd.h>

#include "common/coding.h"
#include "common/error.h"

namespace adrelon::common {
namespace {

// Blowfish works on 8-byte blocks; both the starting vector and the padded data are sized by this.
constexpr size_t kBlock = CryptoPP::Blowfish::BLOCKSIZE;

const CryptoPP::byte* Bytes(std::string_view s) { return reinterpret_cast<const CryptoPP::byte*>(s.data()); }

} // namespace

// Returns the 32 raw digest bytes, which lie inside Blowfish's 4 to 56 byte key range, so the
// callers' keys always pass BlowfishCbc's length check.
std::string Ripemd256(std::string_view data) {
    CryptoPP::RIPEMD256 hash;
    std::string digest(CryptoPP::RIPEMD256::DIGESTSIZE, '\0');
    hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()), Bytes(data), data.size());
    return digest;
}

// No padding is done here: the input must already be a whole number of blocks, and the output has
// the same length.
std::string BlowfishCbc(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
    if (key.size() < CryptoPP::Blowfish::MIN_KEYLENGTH || key.size() > CryptoPP::Blowfish::MAX_KEYLENGTH)
        throw AdrelonError("Blowfish key must be 4 to 56 bytes long.");
    if (iv.size() != kBlock) throw AdrelonError("Blowfish vector must be 8 bytes long.");
    if (data.size() % kBlock != 0) throw AdrelonError("Blowfish data must be a multiple of 8 bytes.");
    std::string out(data.size(), '\0');
    auto* target = reinterpret_cast<CryptoPP::byte*>(out.data());
    if (encrypt) {
        CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(Bytes(key), key.size(), Bytes(iv));
        cipher.ProcessData(target, Bytes(data), data.size());
    } else {
        CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cipher(Bytes(key), key.size(), Bytes(iv));
        cipher.ProcessData(target, Bytes(data), data.size());
    }
    return out;
}

// The output is base64 of vector plus cipher text, without line breaks. For n input bytes, the raw
// length is 8 + (n / 8 + 1) * 8.
std::string EncryptString(std::string_view data, std::string_view keyText) {
    std::string iv(kBlock, '\0');
    try {
        CryptoPP::AutoSeededRandomPool random;
        random.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(iv.data()), iv.size());
    } catch (const CryptoPP::Exception& e) {
        throw AdrelonError("No random bytes for the encryption: " + e.GetWhat());
    }
    std::string padded(data);
    // E.g. 5 bytes get 3 bytes of value 3. A multiple of 8, including empty input, gets a full
    // extra block of eight 8s, so padding is never empty.
    const size_t fill = kBlock - data.size() % kBlock; // PKCS #7: 1 to 8 bytes of their own count
    padded.append(fill, static_cast<char>(fill));
    return Base64Encode(iv + BlowfishCbc(Ripemd256(keyText), iv, padded, true), false);
}

std::optional<std::string> DecryptString(std::string_view text, std::string_view keyText) {
    const std::string raw = Base64Decode(text);
    // At least the vector plus one block is needed; this also guarantees plain is non-empty before
    // back() is read.
    if (raw.size() < 2 * kBlock || raw.size() % kBlock != 0) return std::nullopt;
    const std::string plain = BlowfishCbc(Ripemd256(keyText), std::string_view(raw).substr(0, kBlock),
                                          std::string_view(raw).substr(kBlock), false);
    const auto fill = static_cast<unsigned char>(plain.back());
    // Padding counts outside 1..8, or unequal padding bytes, give nullopt; a wrong key is caught
    // only this way, when its garbage fails this check.
    if (fill < 1 || fill > kBlock) return std::nullopt;
    for (size_t i = plain.size() - fill; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != fill) return std::nullopt;
    return plain.substr(0, plain.size() - fill);
}

} // namespace adrelon::common
