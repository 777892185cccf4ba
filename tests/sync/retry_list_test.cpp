// The retry list file: entries, lock and creation notes through the journal, the back-off,
// torn journal lines, and the reader for front ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/error.h"
#include "common/files.h"
#include "sync/retry_list.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;
using namespace adrelon::sync;

namespace {

class RetryListTest : public ::testing::Test {
protected:
    void SetUp() override { file_ = RetryListFileName(temp_.Path(), ContactKind::Customer); }
    bool Exists(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    adrelon::testing::TempFolder temp_{"adrelon-retry-test-"};
    std::string file_;
};

std::vector<int32_t> Keys(const std::vector<RetryEntry>& entries) {
    std::vector<int32_t> keys;
    for (const RetryEntry& e : entries) keys.push_back(e.Key);
    return keys;
}

} // namespace

TEST(RetryDelayTest, TheNextRunThenAMinuteDoublingUpToADay) {
    const std::pair<int32_t, int64_t> cases[] = {{1, 0},      {2, 60},     {3, 120},    {4, 240},
                                                 {12, 61440}, {13, 86400}, {40, 86400}, {1000, 86400}};
    for (const auto& [attempts, seconds] : cases) EXPECT_EQ(RetryDelaySeconds(attempts), seconds) << attempts;
}

TEST_F(RetryListTest, FileNamesSitBesideTheSyncLogs) {
    EXPECT_EQ(file_, temp_.Path() + "CustomerSync.retry");
    EXPECT_EQ(RetryListFileName(temp_.Path(), ContactKind::Supplier), temp_.Path() + "SupplierSync.retry");
}

// Every change is in the journal at once and survives without a save (a killed run); a save
// writes the file and drops the journal; both read back the same.
TEST_F(RetryListTest, ChangesSurviveAKillAndASave) {
    {
        RetryList list(file_);
        list.Load();
        list.SetSettingsStamp("0123456789ABCDEF");
        list.Fail(7, 1000, "Item 70 is locked by bert.\r\nSecond line 100%");
        list.Fail(3, 1000, "Cannot read customer id \"3\" from database.");
        list.Fail(7, 1010, "Item 70 is locked by bert.", true);
        list.Fail(9, 1000, "gone soon");
        list.Remove(9);
        list.NoteLock(7, 70, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
        list.NoteLock(3, 30, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
        list.ClearLock(3);
        list.NoteNew(11, 0);
        EXPECT_FALSE(Exists(file_));
    }
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "journal only");
        RetryList list(file_);
        list.Load();
        EXPECT_EQ(list.SettingsStamp(), "0123456789ABCDEF");
        ASSERT_EQ(Keys(list.Entries()), (std::vector<int32_t>{3, 7}));
        const RetryEntry e = *list.Find(7);
        EXPECT_EQ(e.Attempts, 2);
        EXPECT_EQ(e.LastAttempt, 1010);
        EXPECT_EQ(e.Due, 1010 + 60);
        EXPECT_TRUE(e.PossibleDuplicate);
        EXPECT_EQ(e.Message, "Item 70 is locked by bert.");
        EXPECT_EQ(list.Find(3)->Due, 1000);
        ASSERT_EQ(list.Locks().size(), 1u);
        EXPECT_EQ(list.Locks()[0].ItemID, 70);
        EXPECT_EQ(list.Locks()[0].InstanceId, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
        ASSERT_EQ(list.News().size(), 1u);
        EXPECT_EQ(list.News()[0].Key, 11);
        if (!saved) {
            list.Save();
            EXPECT_FALSE(Exists(RetryList::JournalName(file_)));
        }
    }
}

TEST_F(RetryListTest, MessagesWithLineBreaksAndPercentSignsRoundTrip) {
    const std::string message = "Erste Zeile\r\nzweite 100% %0A echt\n";
    {
        RetryList list(file_);
        list.Fail(-5, 1, message);
        list.Save();
    }
    EXPECT_EQ(LoadFileToString(file_).find('\n'), LoadFileToString(file_).size() - 1) << "one line";
    EXPECT_EQ(ReadRetryList(temp_.Path(), ContactKind::Customer).at(0).Message, message);
    EXPECT_EQ(ReadRetryList(temp_.Path(), ContactKind::Customer).at(0).Key, -5);
}

TEST_F(RetryListTest, DueKeysHonourTheBackOffUnlessAllAreDue) {
    RetryList list(file_);
    list.Fail(1, 100, "a"); // due at 100
    list.Fail(2, 100, "b");
    list.Fail(2, 100, "b"); // due at 160
    list.Fail(3, 100, "c");
    list.Fail(3, 100, "c");
    list.Fail(3, 100, "c"); // due at 220
    EXPECT_EQ(list.DueKeys(100, false), (std::vector<int32_t>{1}));
    EXPECT_EQ(list.DueKeys(160, false), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(list.DueKeys(100, true), (std::vector<int32_t>{1, 2, 3}));
}

// A count at the top of its range (a hand-edited list) stays there instead of overflowing.
TEST_F(RetryListTest, AttemptsAtTheTopOfTheRangeStayThere) {
    SaveStringToFile(file_, "R 5 2147483647 0 0 0 many\r\n");
    RetryList list(file_);
    list.Load();
    EXPECT_EQ(list.Fail(5, 100, "again").Attempts, 2147483647);
    EXPECT_EQ(list.Find(5)->Due, 100 + RetryDelaySeconds(2147483647));
}

// A line cut short by a crash is dropped and cut off before the next append; the reader for
// front ends neither repairs nor writes anything.
TEST_F(RetryListTest, ATornJournalLineIsDroppedAndCutOff) {
    const std::string journal = RetryList::JournalName(file_);
    const std::string torn = "R 4 1 10 10 0 Cannot read customer id \"4\" from database.\r\nR 5 1 1";
    SaveStringToFile(journal, torn);
    EXPECT_EQ(Keys(ReadRetryList(temp_.Path(), ContactKind::Customer)), (std::vector<int32_t>{4}));
    EXPECT_EQ(LoadFileToString(journal), torn) << "the reader changed the file";

    RetryList list(file_);
    list.Load();
    list.Fail(6, 20, "x");
    RetryList again(file_);
    again.Load();
    EXPECT_EQ(Keys(again.Entries()), (std::vector<int32_t>{4, 6}));
}

TEST_F(RetryListTest, ADamagedLineNamesTheFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"unknown tag", "R 4 1 10 10 0 ok\r\nQ 5\r\n"},
        {"bad number", "R 4 1 10 10 0 ok\r\nR x 1 10 10 0 m\r\n"},
        {"missing fields", "R 4 1 10 10 0 ok\r\nL 5\r\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        SaveStringToFile(file_, text);
        try {
            ReadRetryList(temp_.Path(), ContactKind::Customer);
            ADD_FAILURE() << "loaded";
        } catch (const AdrelonError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The retry list " + file_ + " is damaged in line 2.", 0), 0u)
                << e.what();
        }
    }
}

TEST_F(RetryListTest, AMissingListReadsEmptyAndTheStatusHasBothKinds) {
    EXPECT_TRUE(ReadRetryList(temp_.Path(), ContactKind::Supplier).empty());
    RetryList list(file_);
    list.Fail(8, 1, "m");
    const RetryStatus status = ReadRetryStatus(temp_.Path());
    EXPECT_EQ(Keys(status.Customers), (std::vector<int32_t>{8}));
    EXPECT_TRUE(status.Suppliers.empty());
}
