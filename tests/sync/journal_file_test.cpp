// The kind's journal: lines written at once, the lanes' lines committed together, at most one
// line per lane waiting for the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/files.h"
#include "sync/journal_file.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::sync;

namespace {

// A commit never waits this long for its own sake: the tests decide when lanes stop expecting.
constexpr std::chrono::hours kForever{1};

class JournalFileTest : public ::testing::Test {
protected:
    std::string Text() const { return adrelon::common::LoadFileToString(file_); }

    adrelon::testing::TempFolder temp_{"adrelon-journal-test-"};
    std::string file_ = temp_.Path() + "CustomerSync.log.journal";
};

} // namespace

// Four lanes expecting answers: the lines of all four go to disk with one fdatasync.
TEST_F(JournalFileTest, TheLinesOfAllLanesAreCommittedTogether) {
    JournalFile journal(file_, "sync journal");
    journal.StartFlusher(4, kForever);
    for (int lane = 0; lane < 4; ++lane) journal.Expect(lane);
    for (int lane = 0; lane < 4; ++lane) journal.Append("line " + std::to_string(lane) + "\r\n", lane);
    journal.Flush();
    EXPECT_EQ(journal.Syncs(), 1u);
    EXPECT_EQ(Text(), "line 0\r\nline 1\r\nline 2\r\nline 3\r\n");
}

// A lane's second line is written only once its first is on disk; the commit of the first
// waits for the other lane still expecting an answer, until it stops expecting.
TEST_F(JournalFileTest, ALanesNextLineWaitsUntilItsLastIsOnDisk) {
    JournalFile journal(file_, "sync journal");
    journal.StartFlusher(2, kForever);
    journal.Expect(1);
    journal.Append("first\r\n", 0);
    std::atomic<uint64_t> syncsBeforeSecond{0};
    std::thread lane([&] {
        journal.Append("second\r\n", 0);
        syncsBeforeSecond = journal.Syncs();
    });
    journal.Unexpect(1);
    lane.join();
    EXPECT_GE(syncsBeforeSecond.load(), 1u) << "the second line was written before the first was on disk";
    journal.Flush();
    EXPECT_EQ(Text(), "first\r\nsecond\r\n");
}

// Lines of no lane (failures, removals) are written at once but wait for the next commit or
// Flush; AppendFlushed (a lock note) is on disk when it returns.
TEST_F(JournalFileTest, LinesOfNoLaneWaitForAFlushAndAFlushedLineIsOnDiskAtOnce) {
    JournalFile journal(file_, "sync journal");
    journal.StartFlusher(2, kForever);
    journal.Append("R 1\r\n");
    journal.Append("R 2\r\n");
    EXPECT_EQ(Text(), "R 1\r\nR 2\r\n") << "written at once";
    journal.AppendFlushed("L 3\r\n");
    EXPECT_EQ(journal.Syncs(), 1u);
    journal.Flush();
    EXPECT_EQ(journal.Syncs(), 1u) << "nothing left to flush";
}

// Without a flusher every line is written at once and Flush syncs what was written.
TEST_F(JournalFileTest, WithoutAFlusherAFlushSyncsWhatWasWritten) {
    JournalFile journal(file_, "sync journal");
    journal.Append("a\r\n", 0);
    journal.Append("b\r\n");
    journal.Flush();
    journal.Flush();
    EXPECT_EQ(journal.Syncs(), 1u);
    EXPECT_EQ(Text(), "a\r\nb\r\n");
}
