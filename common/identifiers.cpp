/*
 * Builds short identifiers from the local time in seconds since the start of 2000, a 16-bit
 * process counter and a small random number. The counter and the generator are file-local state
 * used only under gCounterLock, and all work after the locked block uses copies. The time bytes
 * and the counter bytes are each folded through a CRC register, packed into one 64-bit number and
 * written as ten base-36 digits.
 */
#include "common/identifiers.h"

#include <cmath>
#include <mutex>
#include <random>

#include "common/coding.h"
#include "common/datetime.h"

namespace adrelon::common {
namespace {

std::mutex gCounterLock;
// Seeded lazily with a random value from 1 to 65534; after that it counts up and wraps from 65535
// to 1, so 0 never comes back.
uint16_t gCounter = 0; // 0: not yet seeded
std::mt19937& Random() {
    // Seeded once from random_device on first use; both calls in this file are made under
    // gCounterLock.
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// CRC register over the bytes, reflected polynomial, no final inversion.
template <typename T> T CrcRegister(const unsigned char* data, size_t size, T polynomial, T start) {
    T crc = start;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<T>((crc >> 1) ^ polynomial) : static_cast<T>(crc >> 1);
    }
    return crc;
}

} // namespace

std::string NewUniqueId() {
    uint32_t seconds = 0;
    uint16_t counter = 0;
    unsigned random = 0;
    {
        std::lock_guard lock(gCounterLock);
        if (gCounter == 0) gCounter = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 65534)(Random()));
        const double days = NowLocal() - static_cast<double>(DaysFromCivil(2000, 1, 1));
        // The day difference is scaled to whole seconds since 2000-01-01, and only its low 32 bits
        // are kept.
        seconds = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(days * 86400.0)));
        counter = gCounter;
        gCounter = gCounter == 65535 ? 1 : static_cast<uint16_t>(gCounter + 1);
        // Limited to 0..11 so that the packed value below fits in ten base-36 digits.
        random = static_cast<unsigned>(std::uniform_int_distribution<int>(0, 11)(Random()));
    }
    const unsigned char timeBytes[4] = {static_cast<unsigned char>(seconds), static_cast<unsigned char>(seconds >> 8),
                                        static_cast<unsigned char>(seconds >> 16),
                                        static_cast<unsigned char>(seconds >> 24)};
    const unsigned char counterBytes[2] = {static_cast<unsigned char>(counter),
                                           static_cast<unsigned char>(counter >> 8)};
    const uint32_t l = CrcRegister<uint32_t>(timeBytes, 4, 0xEDB88320u, 0xFFFFFFFFu);
    const uint16_t k = CrcRegister<uint16_t>(counterBytes, 2, 0xA001, 0xFFFF);
    // The upper part, random·65536 + k, is at most 786431, so v stays below 786432·2^32 ≈ 3.38e15,
    // under 36^10 ≈ 3.66e15.
    uint64_t v = (uint64_t(random) * 65536u + k) << 32 | l;
    std::string id;
    // Digits come out least significant first, 0-9 then A-Z.
    for (int i = 0; i < 10; ++i) {
        const auto digit = static_cast<int>(v % 36);
        id.push_back(static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
        v /= 36;
    }
    return id;
}

std::string NewUniqueHash() { return MD5Hex(NewUniqueId()); }

} // namespace adrelon::common
