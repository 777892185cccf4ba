#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"
#include "sync/vyn_sync.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;
using namespace adrelon::sync;

namespace {

class SyncLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.Path();
        file_ = folder_ + "CustomerSync.log";
    }
    bool Exists(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    adrelon::testing::TempFolder temp_{"adrelon-synclog-test-"};
    std::string folder_, file_;
};

std::vector<std::pair<int32_t, int32_t>> Entries(const TVynSyncLog& log) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int i = 0; i < log.Count(); ++i) out.emplace_back(log.Item(i).Key, log.Item(i).ItemID);
    return out;
}

} // namespace

TEST_F(SyncLogTest, FileFormatRoundTripsSortedUpperCaseAndTwosComplement) {
    SaveStringToFile(file_,
                     "0000000a:000000ff:00000000000000ff\r\n"   // lower case loads
                     "FFFFFFFF:80000000:FFFFFFFFFFFFFFFF\n"     // negative key and item, LF only
                     "00000000:00000001:0000000000000001\r"     // key 0, CR only
                     "0000000A:00000999:0000000000000000\r\n"); // same key again: the first line wins
    TVynSyncLog log;
    log.LoadFromFile(file_);
    EXPECT_EQ(Entries(log), (std::vector<std::pair<int32_t, int32_t>>{{-1, INT32_MIN}, {0, 1}, {10, 255}}));
    ASSERT_NE(log.Find(0), nullptr);
    EXPECT_EQ(log.Find(0)->ItemID, 1);
    log.SaveToFile(file_);
    const std::string text = LoadFileToString(file_);
    ASSERT_EQ(text.size(), 3u * 36u);
    EXPECT_EQ(text.substr(0, 18), "FFFFFFFF:80000000:");
    EXPECT_EQ(text.substr(36, 18), "00000000:00000001:");
    EXPECT_EQ(text.substr(72, 18), "0000000A:000000FF:");
    EXPECT_EQ(text.substr(34, 2), "\r\n");
}

TEST_F(SyncLogTest, AnUnsortedLogAndARepeatingJournalMergeByKey) {
    // Written by hand or by another tool: any order loads, the first log line of a key wins
    // in the log, and the latest journal line of a key wins over both.
    SaveStringToFile(file_, "00000005:00000050:0000000000000000\r\n"
                            "00000003:00000030:0000000000000000\r\n"
                            "00000005:00000051:0000000000000000\r\n"
                            "00000001:00000010:0000000000000000\r\n");
    SaveStringToFile(TVynSyncLog::JournalName(file_), "00000009:00000090:0000000000000000\r\n"
                                                      "00000003:00000031:0000000000000000\r\n"
                                                      "00000007:00000070:0000000000000000\r\n"
                                                      "00000009:00000091:0000000000000000\r\n"
                                                      "00000003:00000032:0000000000000000\r\n");
    TVynSyncLog log;
    log.LoadFromFile(file_);
    EXPECT_EQ(Entries(log),
              (std::vector<std::pair<int32_t, int32_t>>{{1, 0x10}, {3, 0x32}, {5, 0x50}, {7, 0x70}, {9, 0x91}}));
    ASSERT_NE(log.Find(7), nullptr);
    EXPECT_EQ(log.Find(7)->ItemID, 0x70);
    EXPECT_EQ(log.Find(4), nullptr);
}

TEST_F(SyncLogTest, EmptyAndMissingFiles) {
    TVynSyncLog log;
    log.LoadFromFile(file_);
    EXPECT_EQ(log.Count(), 0);
    log.SaveToFile(file_);
    EXPECT_EQ(LoadFileToString(file_), "");
    log.LoadFromFile(file_);
    EXPECT_EQ(log.Count(), 0);
}

TEST_F(SyncLogTest, FindAddDeleteKeepOrderAndTheCacheHonest) {
    TVynSyncLog log;
    EXPECT_EQ(log.Add(5, 50), 0);
    EXPECT_EQ(log.Add(0, 1), 0);
    EXPECT_EQ(log.Add(-3, 7), 0);
    ASSERT_NE(log.Find(0), nullptr); // right after insertions
    EXPECT_EQ(log.Add(0, 2), 1);     // existing key: new item ID, same place
    EXPECT_EQ(log.Find(0)->ItemID, 2);
    EXPECT_EQ(log.Delete(-3), 0);
    ASSERT_NE(log.Find(0), nullptr); // right after a deletion the cache must not point at the wrong entry
    EXPECT_EQ(log.Find(0)->ItemID, 2);
    EXPECT_EQ(log.Find(-3), nullptr);
    EXPECT_EQ(log.Delete(99), 2); // where it would be
    EXPECT_EQ(Entries(log), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {5, 50}}));
}

TEST_F(SyncLogTest, DamagedLinesStopTheLoadWithAClearMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"not hexadecimal", "0000000G:00000001:0000000000000001\r\n"},
        {"wrong length", "00000001:00000001:000000000000001\r\n"},
        {"separator missing", "00000001;00000001:0000000000000001\r\n"},
        {"sign inside", "-0000001:00000001:0000000000000001\r\n"},
    };
    for (const auto& [name, text] : cases) {
        SaveStringToFile(file_, std::string("00000001:00000002:0000000000000003\r\n") + text);
        TVynSyncLog log;
        try {
            log.LoadFromFile(file_);
            ADD_FAILURE() << name << ": loaded";
        } catch (const AdrelonError& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(file_), std::string::npos) << name;
        }
    }
}

// Each mapping line is written before Record returns, whether the journal is opened for each
// line (and flushed at once) or held open for a step (and flushed in the background).
TEST_F(SyncLogTest, RecordedMappingsSurviveAKillBeforeTheLogIsSaved) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "journal held open" : "journal opened per line");
        TVynSyncLog before;
        before.Add(1, 100);
        before.SaveToFile(file_);
        const pid_t child = ::fork();
        if (child == 0) {
            TVynSyncLog log;
            log.LoadFromFile(file_);
            if (held) log.OpenJournal(file_, 1);
            log.Record(file_, 2, 200); // the server answered New for key 2
            log.Record(file_, 1, 101); // key 1 was created anew after its item vanished
            ::raise(SIGKILL);          // killed before the step could save the log
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        TVynSyncLog after;
        after.LoadFromFile(file_);
        EXPECT_EQ(Entries(after), (std::vector<std::pair<int32_t, int32_t>>{{1, 101}, {2, 200}}));
        after.SaveToFile(file_);
        EXPECT_FALSE(Exists(TVynSyncLog::JournalName(file_)));
        TVynSyncLog reloaded;
        reloaded.LoadFromFile(file_);
        EXPECT_EQ(Entries(reloaded), Entries(after));
    }
}

// A journal held open: made before the first mapping, each line in it at once, flushed and
// removed by the save; a line that cannot be written is an error naming the journal.
TEST_F(SyncLogTest, AHeldJournalTakesEveryLineAndTheSaveClosesIt) {
    const std::string journal = TVynSyncLog::JournalName(file_);
    TVynSyncLog log;
    log.OpenJournal(file_, 2);
    EXPECT_TRUE(Exists(journal)) << "made before the first mapping";
    for (int32_t key = 1; key <= 50; ++key) {
        log.Record(file_, key, 1000 + key);
        EXPECT_EQ(LoadFileToString(journal).size(), static_cast<size_t>(key) * 36);
    }
    log.SaveToFile(file_);
    EXPECT_FALSE(log.JournalOpen());
    EXPECT_FALSE(Exists(journal));
    TVynSyncLog reloaded;
    reloaded.LoadFromFile(file_);
    EXPECT_EQ(reloaded.Count(), 50);

    const adrelon::testing::LimitedWrite full = adrelon::testing::WithFileSizeLimit([&] {
        TVynSyncLog limited;
        limited.OpenJournal(file_, 1);
        limited.Record(file_, 7, 70);
    });
    ASSERT_EQ(full.outcome, adrelon::testing::LimitedWrite::Outcome::Failed);
    EXPECT_EQ(full.message.rfind("Cannot write the sync journal " + journal + ": " + std::strerror(EFBIG), 0), 0u)
        << full.message;
}

TEST_F(SyncLogTest, AJournalLineCutShortIsIgnored) {
    SaveStringToFile(TVynSyncLog::JournalName(file_), "00000002:000000C8:0000000000000001\r\n00000003:0000");
    TVynSyncLog log;
    log.LoadFromFile(file_);
    EXPECT_EQ(Entries(log), (std::vector<std::pair<int32_t, int32_t>>{{2, 200}}));
}

// A line cut short by a crash is cut off before anything is appended, so that the next record
// starts a line of its own; a damaged line in the middle still stops the load.
TEST_F(SyncLogTest, ATornJournalLineIsCutOffBeforeTheNextAppend) {
    const std::string journal = TVynSyncLog::JournalName(file_);
    SaveStringToFile(journal, "00000002:000000C8:0000000000000001\r\n00000003:0000");
    {
        TVynSyncLog log;
        log.LoadFromFile(file_);
        log.Record(file_, 4, 0x12C);
    }
    EXPECT_EQ(LoadFileToString(journal).substr(36, 18), "00000004:0000012C:");
    TVynSyncLog again;
    again.LoadFromFile(file_);
    EXPECT_EQ(Entries(again), (std::vector<std::pair<int32_t, int32_t>>{{2, 200}, {4, 300}}));

    SaveStringToFile(journal, "00000002:000000C8:0000000000000001\r\n000000000000004:00000003:0000000000000001\r\n"
                              "00000005:000000C8:0000000000000001\r\n");
    try {
        again.LoadFromFile(file_);
        FAIL() << "a damaged line in the middle loaded";
    } catch (const AdrelonError& e) {
        EXPECT_NE(std::string(e.what()).find("is damaged in line 2"), std::string::npos) << e.what();
    }
}

// A failed save names the sync log and gives the system's reason.
TEST_F(SyncLogTest, SaveFailureIsAnError) {
    TVynSyncLog log;
    log.Add(1, 1);
    EXPECT_THROW(log.SaveToFile(folder_ + "missing/CustomerSync.log"), EFileError);
    const auto failureOf = [&](const std::string& path) {
        try {
            log.SaveToFile(path);
        } catch (const EFileError& e) {
            return adrelon::testing::LimitedWrite{adrelon::testing::LimitedWrite::Outcome::Failed, e.what()};
        }
        return adrelon::testing::LimitedWrite{adrelon::testing::LimitedWrite::Outcome::Completed, {}};
    };
    const std::tuple<const char*, std::string, adrelon::testing::LimitedWrite, int> cases[] = {
        {"missing folder", folder_ + "missing/CustomerSync.log", failureOf(folder_ + "missing/CustomerSync.log"),
         ENOENT},
        {"full disk", file_, adrelon::testing::WithFileSizeLimit([&] { log.SaveToFile(file_); }), EFBIG},
    };
    for (const auto& [name, path, write, error] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(write.outcome, adrelon::testing::LimitedWrite::Outcome::Failed);
        EXPECT_EQ(write.message.rfind("Cannot write the sync log " + path, 0), 0u) << write.message;
        EXPECT_NE(write.message.find(std::strerror(error)), std::string::npos) << write.message;
    }
    EXPECT_FALSE(Exists(file_));
}
