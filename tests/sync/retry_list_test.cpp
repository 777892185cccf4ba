// The retry list file: entries, lock and creation notes through the journal, the back-off,
// torn journal lines, and the reader for front ends.
#include <gtest/gtest.h>

#include <map>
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

// The kind's journal (the sync log's) carries the list's changes after those of the list's own
// journal, which earlier versions wrote: a mapping line settles its record's creation note,
// " D" takes the record off the list and " N" notes the next record; the log's own lines pass.
TEST_F(RetryListTest, TheKindsJournalAppliesAfterTheListsOwnJournal) {
    const std::string kindJournal = temp_.Path() + "CustomerSync.log.journal";
    SaveStringToFile(file_, "S old\r\nR 1 1 10 10 0 one\r\nR 2 1 10 10 0 two\r\n");
    SaveStringToFile(RetryList::JournalName(file_), "N 5 0\r\nN 6 0\r\nR 3 1 20 20 0 three\r\nL 9 90 ABC\r\n");
    SaveStringToFile(kindJournal, "00000005:00000065:0000000000000001\r\n" // settles note 5
                                  "S new\r\n"
                                  "00000002:00000066:0000000000000002 D N 7 0\r\n" // 2 off the list, 7 noted
                                  "R 3 2 30 90 1 three again\r\n"
                                  "l 9\r\n"
                                  "00000007:00000067:0000000000000003 N 8 0\r\n"
                                  "00000008:00000068:000000000000"); // torn: never confirmed
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "ReadRetryList" : "Load");
        std::vector<RetryEntry> entries;
        RetryList list(file_);
        if (reader) {
            entries = ReadRetryList(temp_.Path(), ContactKind::Customer);
        } else {
            list.Load(true, kindJournal);
            entries = list.Entries();
            EXPECT_EQ(list.SettingsStamp(), "new");
            EXPECT_TRUE(list.Locks().empty());
            std::vector<int32_t> news;
            for (const NewNote& n : list.News()) news.push_back(n.Key);
            EXPECT_EQ(news, (std::vector<int32_t>{6, 8}));
        }
        ASSERT_EQ(Keys(entries), (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(entries[1].Attempts, 2);
        EXPECT_TRUE(entries[1].PossibleDuplicate);
        EXPECT_EQ(entries[1].Message, "three again");
    }
}

// Many entries added, changed and removed in no order, with a save and a reload in between,
// hold what a plain map of the same changes holds; a mapping's suffix takes a waiting record
// off the list.
TEST_F(RetryListTest, ManyChangesInAnyOrderMatchAPlainMap) {
    std::map<int32_t, std::pair<int32_t, std::string>> model; // key -> attempts, message
    RetryList list(file_);
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 20000; ++i) {
        const int32_t key = static_cast<int32_t>(next() % 5000) - 100;
        const uint32_t op = next() % 10;
        if (op < 6) {
            const std::string message = "failure " + std::to_string(next() % 7);
            list.Fail(key, 1000 + i, message);
            auto& [attempts, text] = model[key];
            ++attempts;
            text = message;
        } else if (op < 9) {
            list.Remove(key);
            model.erase(key);
        } else {
            EXPECT_EQ(list.MappingSuffix(key, nullptr) == " D", model.count(key) > 0) << key;
            list.Remove(key);
            model.erase(key);
        }
        if (i == 12000) {
            list.Save();
            list.Load();
        }
    }
    const auto check = [&](const std::vector<RetryEntry>& entries) {
        ASSERT_EQ(entries.size(), model.size());
        auto m = model.begin();
        for (const RetryEntry& e : entries) {
            EXPECT_EQ(e.Key, m->first);
            EXPECT_EQ(e.Attempts, m->second.first);
            EXPECT_EQ(e.Message, m->second.second);
            ++m;
        }
    };
    check(list.Entries());
    EXPECT_EQ(list.Size(), model.size());
    for (const auto& [key, value] : model) EXPECT_EQ(list.Find(key)->Attempts, value.first);
    EXPECT_FALSE(list.Find(-101).has_value());
    RetryList again(file_);
    again.Load();
    check(again.Entries());
}

// Records failing alike share their message's text; each still reads back its own message,
// with its key where it was, also where the key is part of a longer number or the message
// holds the character the list marks keys with.
TEST_F(RetryListTest, MessagesNamingTheirRecordReadBackExactly) {
    const std::pair<int32_t, std::string> cases[] = {
        {3, "Cannot read customer id \"3\" from database."},
        {4, "Cannot read customer id \"4\" from database."},
        {5, "Item 15 of 5, 51 and -5: only the lone 5 is the key."},
        {-5, "Kunde -5 fehlt; 5 nicht."},
        {7, std::string("mark \x01 and 7")},
        {8, "no key here"},
        {9, ""},
    };
    {
        RetryList list(file_);
        for (const auto& [key, message] : cases) list.Fail(key, 1, message);
        for (const auto& [key, message] : cases) EXPECT_EQ(list.Find(key)->Message, message) << key;
        list.Save();
    }
    RetryList again(file_);
    again.Load();
    for (const auto& [key, message] : cases) EXPECT_EQ(again.Find(key)->Message, message) << key;
}
