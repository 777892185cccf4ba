/*
 * Tests the per-folder system key and the string encoding built on it. LoadSystemKey only reads
 * the key file Adrelon.key and gives nullopt when it is missing. LoadOrCreateSystemKey makes the
 * file once, readable and writable by the owner only, and returns the same 64-character key
 * afterwards, also when several threads race to make it. EncodeString and DecodeString turn a
 * password into stored text and back with that key, and a damaged key file makes both loaders
 * raise EFileError. Each test runs in a fresh temporary folder from the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"
#include "rpc/vyn_systempassword.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;
using namespace adrelon::rpc;

namespace {

// temp_ must be declared before folder_, since members are initialised in declaration order and
// folder_ reads its path.
class SystemPasswordTest : public ::testing::Test {
protected:
    adrelon::testing::TempFolder temp_{"adrelon-key-test-"};
    const std::string folder_ = temp_.Path();
};

} // namespace

TEST_F(SystemPasswordTest, KeyIsMadeOncePrivateAndReused) {
    EXPECT_EQ(LoadSystemKey(folder_), std::nullopt);
    EXPECT_NE(::access((folder_ + "Adrelon.key").c_str(), F_OK), 0) << "reading makes no key";
    const std::string key = LoadOrCreateSystemKey(folder_);
    EXPECT_EQ(LoadSystemKey(folder_), key);
    EXPECT_EQ(key.size(), 64u);
    struct stat st {};
    ASSERT_EQ(::stat((folder_ + "Adrelon.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadOrCreateSystemKey(folder_), key);
    const adrelon::testing::TempFolder other("adrelon-key-test-");
    EXPECT_NE(LoadOrCreateSystemKey(other.Path()), key); // per installation, not built in
}

TEST_F(SystemPasswordTest, ConcurrentFirstUseAgreesOnOneKey) {
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so the results need no
    // lock.
    for (auto& key : keys) threads.emplace_back([&] { key = LoadOrCreateSystemKey(folder_); });
    for (auto& t : threads) t.join();
    for (const auto& key : keys) EXPECT_EQ(key, keys.front());
}

TEST_F(SystemPasswordTest, PasswordsRoundTripAndNeverAppearInClear) {
    const std::string key = LoadOrCreateSystemKey(folder_);
    for (const std::string& password :
         {std::string("geheim"), std::string("p\xC3\xA4ss;word}="), std::string(100, 'x')}) {
        const std::string stored = EncodeString(password, key);
        EXPECT_EQ(stored.find(password), std::string::npos);
        EXPECT_EQ(DecodeString(stored, key), password);
    }
    EXPECT_EQ(EncodeString("", key), "");
    EXPECT_EQ(DecodeString("", key), "");
}

TEST_F(SystemPasswordTest, UndecodableTextGivesTheMessage) {
    const std::string key = LoadOrCreateSystemKey(folder_);
    const std::string stored = EncodeString("geheim", key);
    // Same length, other content: decoding may fail or give other text, and either is accepted as
    // long as the password does not come out.
    const std::string otherKey(64, 'A');
    for (const std::string& bad : {std::string("not encoded"), stored.substr(0, 10)}) {
        try {
            DecodeString(bad, key);
            ADD_FAILURE() << bad;
        } catch (const AdrelonError& e) {
            EXPECT_STREQ(e.what(), "Cannot decode string with system password");
        }
    }
    std::string decoded;
    try {
        decoded = DecodeString(stored, otherKey);
    } catch (const AdrelonError&) {
    }
    EXPECT_NE(decoded, "geheim");
}

TEST_F(SystemPasswordTest, DamagedKeyFileIsAnError) {
    // The damaged file is not replaced by a fresh key; both loaders raise EFileError instead.
    SaveStringToFile(folder_ + "Adrelon.key", "short");
    EXPECT_THROW(LoadOrCreateSystemKey(folder_), EFileError);
    EXPECT_THROW(LoadSystemKey(folder_), EFileError);
}

// A key file someone made readable by others is made private again before it is used, by
// either way of loading it.
TEST_F(SystemPasswordTest, KeyReadableByOthersIsMadePrivate) {
    const std::string key = LoadOrCreateSystemKey(folder_);
    const std::string path = folder_ + "Adrelon.key";
    for (const mode_t loose : {0644u, 0604u, 0640u, 0666u}) {
        for (const bool create : {false, true}) {
            // to_string prints the mode in decimal, so 0644 appears as 420 in the trace.
            SCOPED_TRACE(std::to_string(loose) + (create ? " create" : " load"));
            ASSERT_EQ(::chmod(path.c_str(), loose), 0);
            // .value() throws on nullopt, so a key lost by the load path fails the test.
            EXPECT_EQ(create ? LoadOrCreateSystemKey(folder_) : LoadSystemKey(folder_).value(), key);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}
