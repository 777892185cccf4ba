/*
 * Checks the identifier and version helpers. NewUniqueId gives 10-character ids of digits and
 * capital letters that stay distinct over 2000 calls in a row. NewUniqueHash gives 32 uppercase
 * hexadecimal digits that stay distinct across four threads. The version text comes in two forms
 * built from the same four numbers.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/identifiers.h"
#include "common/version.h"

using namespace adrelon::common;

TEST(Identifiers, UniqueIdsHaveTheirFormAndDifferWithinASecond) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = NewUniqueId();
        ASSERT_EQ(id.size(), 10u);
        for (const char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << id;
        seen.insert(id);
    }
    // Equality with the call count means no id repeated, since the set drops duplicates.
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Identifiers, HashesAreDistinctAcrossThreads) {
    std::vector<std::vector<std::string>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& out : perThread)
        threads.emplace_back([&out] {
            // Each thread appends only to its own vector, so no lock is needed, and the vectors
            // are read only after every join.
            for (int i = 0; i < 500; ++i) out.push_back(NewUniqueHash());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& out : perThread)
        for (const std::string& hash : out) {
            ASSERT_EQ(hash.size(), 32u);
            ASSERT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            all.insert(hash);
        }
    EXPECT_EQ(all.size(), 2000u);
}

TEST(Version, TextFormsFromTheBuild) {
    const VersionNumbers v = GetFileVersionNumbers();
    const std::string head = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
    // false gives "major.minor.release build N"; true joins all four numbers with dots.
    EXPECT_EQ(GetFileVersionText(false), head + " build " + std::to_string(v.build));
    EXPECT_EQ(GetFileVersionText(true), head + "." + std::to_string(v.build));
}
