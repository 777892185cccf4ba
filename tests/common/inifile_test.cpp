/*
 * Tests the INI reader and writer. It covers how lines, sections, keys and numbers are parsed, how
 * write-back sorts and encodes, and which values are refused because they would not read back the
 * same. It also covers how writers in threads and in another process keep each other's changes
 * through the lock file beside the INI file. Changes stay in the object until UpdateFile, which
 * merges them with what is on disk at that moment. Each test gets a fresh temporary folder, and
 * failures surface as EFileError naming the path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "tests/common/expect_file_error.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Only the path is fixed here; the file is created by File or by the code under test.
    void SetUp() override { path_ = folder_ + "Adrelon.ini"; }
    // Overwrites any earlier content and returns path_, so a test can build a TVynIniFile in one
    // expression.
    std::string File(const std::string& text) {
        SaveStringToFile(path_, text);
        return path_;
    }
    adrelon::testing::TempFolder temp_{"adrelon-ini-test-"};
    // Members are initialized in declaration order, so this must stay below temp_; swapping them
    // would read a TempFolder not yet built.
    const std::string folder_ = temp_.Path();
    std::string path_;
};

} // namespace

// Key names keep trailing blanks and values keep leading blanks, so 'Interval = 5' gives the key
// 'Interval ' and the value ' 5'. Section and key lookup ignores case, and only the first '='
// splits a line.
TEST_F(IniFileTest, ParsesLinesAsTheFormatSays) {
    const std::string text = "\xEF\xBB\xBF[Global]  \n" // byte-order mark and trailing blanks do not hide a header
                             "Interval = 5\r"           // key "Interval " with a trailing blank, lone CR
                             "BlockSize=128\r\n"
                             "BlockSize=64\n" // later value wins
                             "Eq=a=b\n"
                             "#comment\n"
                             ";kept as bare key\n"
                             "Host\n"
                             "\n"
                             "[global]\n" // same section, merged
                             "Hex=0x1F\n"
                             "NotHex=1F\n"
                             "Empty=\n"
                             "Two=2\n"
                             "Minus=-1\n"
                             "Dollar=$10\n"
                             "Big=9223372036854775807\n"
                             "TooBig=9223372036854775808\n"
                             "Word=true\n"
                             "Spaced=  42\n"
                             "Trailing=42 \n"
                             "[]\n"
                             "ignored=1\n"
                             "[Server]\n"
                             "Name=M\xFCller"; // Windows-1252, no final line end
    TVynIniFile ini(File(text));
    EXPECT_EQ(ini.ReadString("Global", "Interval", "none"), "none");
    EXPECT_EQ(ini.ReadString("Global", "Interval ", "none"), " 5");
    EXPECT_EQ(ini.ReadInteger("GLOBAL", "blocksize", 0), 64);
    EXPECT_EQ(ini.ReadString("Global", "Eq", ""), "a=b");
    EXPECT_FALSE(ini.ValueExists("Global", "#comment"));
    EXPECT_TRUE(ini.ValueExists("Global", ";kept as bare key"));
    // A bare key exists with an empty value, so the default is not used.
    EXPECT_EQ(ini.ReadString("Global", "Host", "default"), "");
    // ReadInteger accepts decimal, 0x hex and $ hex, with optional leading blanks and a minus
    // sign. It returns the default -7 for empty, non-numeric, trailing-blank and missing values,
    // and for Big, which fits only in 64 bits.
    const std::tuple<const char*, int32_t> ints[] = {
        {"Hex", 31},  {"NotHex", -7}, {"Empty", -7},    {"Two", 2},      {"Minus", -1}, {"Dollar", 16},
        {"Word", -7}, {"Spaced", 42}, {"Trailing", -7}, {"Missing", -7}, {"Big", -7},
    };
    for (const auto& [key, value] : ints) EXPECT_EQ(ini.ReadInteger("Global", key, -7), value) << key;
    EXPECT_EQ(ini.ReadInt64("Global", "Big", 0), INT64_MAX);
    // One past INT64_MAX overflows, so the default comes back rather than a wrapped value.
    EXPECT_EQ(ini.ReadInt64("Global", "TooBig", 5), 5);
    EXPECT_EQ(ini.ReadInt64("Global", "Minus", 0), -1);
    // Any nonzero number such as 2 counts as true, and a non-numeric value returns whichever
    // default was passed, as the two Word reads show.
    EXPECT_TRUE(ini.ReadBool("Global", "Two", false));
    EXPECT_TRUE(ini.ReadBool("Global", "Word", true));
    EXPECT_FALSE(ini.ReadBool("Global", "Word", false));
    // Keys below an empty header cannot be reached, not even under the empty section name.
    EXPECT_FALSE(ini.ValueExists("", "ignored"));
    // The line is not valid UTF-8, so it is read as Windows-1252 and converted; the single byte
    // becomes a two-byte UTF-8 sequence.
    EXPECT_EQ(ini.ReadString("Server", "Name", ""), "M\xC3\xBCller");
    // Sections merged by case appear once under their first spelling, and the empty-named section
    // is not listed.
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Global", "Server"}));
    // Reads alone leave the modified flag clear.
    EXPECT_FALSE(ini.Modified());
}

// On write-back, keys are sorted case-insensitively and comments are dropped. A bare key given a
// value becomes an ordinary key, and new sections are written after the existing ones. Sections
// without keys are left out, every line ends in CRLF and each section is followed by an empty
// line. Booleans are written as 1.
TEST_F(IniFileTest, WriteBackSortsKeysUsesCrLfAndWritesUtf8) {
    File("[Global]\nb=2\n#gone\nHost\na=1\n[Empty]\n");
    {
        TVynIniFile ini(path_);
        ini.WriteString("Global", "Host", "gw.example.org");
        ini.WriteInt64("Global", "LastCustomerRowVersion", -1);
        ini.WriteBool("Other", "Flag", true);
        ini.WriteString("Other", "Name", "\xC5\x81\xC3\xB3\x64\xC5\xBA");
        EXPECT_TRUE(ini.Modified());
        ini.UpdateFile();
        // A successful UpdateFile clears the modified flag.
        EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(LoadFileToString(path_),
              "[Global]\r\na=1\r\nb=2\r\nHost=gw.example.org\r\nLastCustomerRowVersion=-1\r\n\r\n"
              "[Other]\r\nFlag=1\r\nName=\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The file was created by SaveStringToFile with 0600, and the write-back kept that mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An object that only reads does not rewrite the file, so blank lines, section order and comments
// survive. For a missing file, reads return defaults without creating it.
TEST_F(IniFileTest, NoWriteLeavesTheFileUntouchedAndCreatesNothing) {
    const std::string original = "\n\n[b]\nz=1\n[a]\ny=2\n# keep me\n";
    File(original);
    {
        TVynIniFile ini(path_);
        EXPECT_EQ(ini.ReadInteger("a", "y", 0), 2);
    }
    EXPECT_EQ(LoadFileToString(path_), original);
    const std::string missing = folder_ + "Orvaleth.ini";
    {
        TVynIniFile ini(missing);
        EXPECT_EQ(ini.ReadString("x", "y", "d"), "d");
    }
    struct stat st {};
    EXPECT_NE(::stat(missing.c_str(), &st), 0);
}

// Writes that would not read back the same throw AdrelonError. These are line breaks in any part,
// '=' in a key, a key that looks like a section header, a key starting with '#', and text that is
// not valid UTF-8.
TEST_F(IniFileTest, ValuesThatWouldNotReadBackAreRefused) {
    TVynIniFile ini(path_);
    EXPECT_THROW(ini.WriteString("Global", "Key", "line\r\n[Injected]"), AdrelonError);
    EXPECT_THROW(ini.WriteString("Global", "a=b", "1"), AdrelonError);
    EXPECT_THROW(ini.WriteString("Glo\nbal", "a", "1"), AdrelonError);
    EXPECT_THROW(ini.WriteString("Global", "[x]", "1"), AdrelonError);
    EXPECT_THROW(ini.WriteKey("Global", "#x"), AdrelonError);
    // Not UTF-8: the whole file would be read back as Windows-1252 (found by fuzzing).
    EXPECT_THROW(ini.WriteString("\xA3", "\xCC", std::string(1, '\0')), AdrelonError);
    EXPECT_THROW(ini.WriteString("Global", "Host", "M\xFCller"), AdrelonError);
    EXPECT_THROW(ini.WriteKey("Global", "\xFF"), AdrelonError);
    // The refused calls left no pending change behind.
    EXPECT_FALSE(ini.Modified());
    ini.WriteString("Global", "Host", "M\xC3\xBCller");
    ini.UpdateFile();
    EXPECT_EQ(TVynIniFile(path_).ReadString("Global", "Host", ""), "M\xC3\xBCller");
}

// Two objects load the same file and each changes a different key, then both update. The second
// update must keep the first one's change, so UpdateFile applies its own changes to the file's
// current content.
TEST_F(IniFileTest, ConcurrentWritersKeepEachOthersChanges) {
    File("[Global]\nLanguage=de\n");
    TVynIniFile run(path_);    // the sync run saves its watermark ...
    TVynIniFile window(path_); // ... while the window saves the language
    run.WriteInt64("Global", "LastCustomerRowVersion", 4711);
    window.WriteString("Global", "Language", "en");
    window.UpdateFile();
    run.UpdateFile();
    TVynIniFile check(path_);
    EXPECT_EQ(check.ReadString("Global", "Language", ""), "en");
    EXPECT_EQ(check.ReadInt64("Global", "LastCustomerRowVersion", 0), 4711);

    // Many threads at once: every key arrives.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] {
            TVynIniFile ini(path_);
            ini.WriteInteger("Threads", "T" + std::to_string(i), i);
            EXPECT_NO_THROW(ini.UpdateFile());
        });
    for (auto& t : threads) t.join();
    TVynIniFile all(path_);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(all.ReadInteger("Threads", "T" + std::to_string(i), -1), i);
}

// Another process in the middle of its own load-modify-write holds "<file>.lock"; a writer
// here waits for it and then applies its change on top of what that process wrote.
TEST_F(IniFileTest, WriteBackWaitsForAWriterInAnotherProcess) {
    File("[Global]\r\nInterval=5\r\n");
    const std::string lockName = path_ + ".lock";
    // The pipes form a handshake: the child sends 'L' on toParent once it holds the lock, and the
    // parent sends 'G' on toChild to let it finish.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child ends only through _exit, so gtest's exit handlers and the parent's buffered
        // output do not run a second time. Codes 2, 3 and 4 tell which step failed in the status
        // checked below.
        const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
        // The snapshot is taken under the lock, so the child's save is a full load-modify-write
        // that would overwrite any change made by others meanwhile.
        const std::string snapshot = LoadFileToString(path_);
        char c = 'L';
        if (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) ::_exit(3);
        try {
            SaveStringToFile(path_, snapshot + "[Other]\r\nKey=1\r\n");
        } catch (const EFileError&) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    // The lock file's inode number is needed to find its entry in /proc/locks.
    struct stat lockFile {};
    ASSERT_EQ(::stat(lockName.c_str(), &lockFile), 0);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        TVynIniFile ini(path_);
        ini.WriteString("Global", "Here", "1");
        EXPECT_NO_THROW(ini.UpdateFile());
        written = true;
    });
    // Go on once the writer is done or waits for the lock (a waiter shows as "->" in /proc/locks).
    const std::string inode = ":" + std::to_string(lockFile.st_ino) + " ";
    const auto waiting = [&] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
        return false;
    };
    // The deadline bounds the spin if the writer neither finishes nor shows up as waiting, for
    // example when /proc/locks cannot be read; the test then goes on instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!written && !waiting() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // If written is already true, UpdateFile finished while the child still held the lock.
    EXPECT_FALSE(written) << "the write-back did not wait for the other process";
    c = 'G';
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    writer.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);

    // All three values together show the writer loaded the file only after the child's save: the
    // child's section, the writer's key and the original value.
    TVynIniFile check(path_);
    EXPECT_EQ(check.ReadInteger("Other", "Key", 0), 1);
    EXPECT_EQ(check.ReadInteger("Global", "Here", 0), 1);
    EXPECT_EQ(check.ReadInteger("Global", "Interval", 0), 5);
}

// A folder at the file's path makes construction throw, unlike a missing file, which reads as
// empty.
TEST_F(IniFileTest, UnreadableFileIsAnError) {
    ASSERT_TRUE(ForceFolder(path_)); // a folder where the file should be
    EXPECT_THROW(TVynIniFile{path_}, EFileError);
}

// Changes reach the file through UpdateFile only; the object going away writes nothing.
TEST_F(IniFileTest, OnlyAnExplicitUpdateWrites) {
    File("[Global]\r\nInterval=5\r\n");
    {
        TVynIniFile ini(path_);
        // The object is destroyed with a change pending; the file must keep its old text byte for
        // byte.
        ini.WriteInteger("Global", "Interval", 9);
    }
    EXPECT_EQ(LoadFileToString(path_), "[Global]\r\nInterval=5\r\n");
    TVynIniFile ini(path_);
    ini.WriteInteger("Global", "Interval", 9);
    ini.UpdateFile();
    EXPECT_EQ(TVynIniFile(path_).ReadInteger("Global", "Interval", 0), 9);
}

// A failed write-back names the file it could not use and the system's reason; the changes
// stay pending, so a later UpdateFile can still save them.
TEST_F(IniFileTest, FailedUpdateNamesThePathAndTheReasonAndKeepsTheChanges) {
    // breakFolder makes the write-back fail and repairFolder undoes it. path and error are what
    // the EFileError must report; with the folder gone, the first failure is on the lock file, not
    // the INI file.
    struct Case {
        const char* name;
        std::function<void()> breakFolder;
        std::function<void()> repairFolder;
        std::string path;
        int error;
        bool needsPermissions; // the user root writes into read-only folders
    };
    const Case cases[] = {
        {"folder removed", [&] { DeleteFolder(folder_, true); }, [&] { ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0); },
         path_ + ".lock", ENOENT, false},
        {"file replaced by a folder",
         [&] {
             ::unlink(path_.c_str());
             ::mkdir(path_.c_str(), 0700);
         },
         [&] { ::rmdir(path_.c_str()); }, path_, EISDIR, false},
        {"folder made read-only", [&] { ::chmod(folder_.c_str(), 0500); }, [&] { ::chmod(folder_.c_str(), 0700); },
         path_, EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) continue;
        File("[Global]\r\nInterval=5\r\n");
        TVynIniFile ini(path_);
        ini.WriteInteger("Global", "Interval", 9);
        // The folder breaks only after the change is pending, so the failure is met by UpdateFile
        // and not by loading.
        c.breakFolder();
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            ExpectFileError(e, c.path, c.error);
        }
        EXPECT_TRUE(ini.Modified());
        c.repairFolder();
        // In the removed-folder case the repair leaves an empty folder, so this update writes the
        // file from the pending change alone, and reading 9 back still holds.
        ini.UpdateFile();
        EXPECT_EQ(TVynIniFile(path_).ReadInteger("Global", "Interval", 0), 9);
    }
}

// Loading sorts each section once: a file of 110,000 keys in descending order (the worst case
// for inserting one by one) loads with every key and the later of two equal keys winning.
TEST_F(IniFileTest, LargeFileLoadsEveryKey) {
    // Keys come in descending order. Key7 is then redefined in another spelling in the same
    // section, and Key8 in a repeated section under another spelling.
    constexpr int kKeys = 110000;
    std::string text = "[Global]\n";
    for (int i = kKeys - 1; i >= 0; --i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "key7=late\n[Other]\nA=1\n[GLOBAL]\nKEY8=later\n";
    File(text);
    const TVynIniFile ini(path_);
    // FindSection matches the name ignoring case; the assertion guards against a null result
    // before it is dereferenced.
    const TVynIniItemList* global = ini.FindSection("global");
    ASSERT_NE(global, nullptr);
    // The count equals kKeys, so both redefinitions replaced existing entries instead of adding
    // new ones.
    EXPECT_EQ(global->Items().size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(ini.ReadString("Global", "Key0", ""), "0");
    EXPECT_EQ(ini.ReadString("Global", "Key109999", ""), "109999");
    EXPECT_EQ(ini.ReadString("Global", "Key7", ""), "late");
    EXPECT_EQ(ini.ReadString("Global", "Key8", ""), "later");
    EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
    // After loading, the items are sorted by case-insensitive name.
    EXPECT_TRUE(
        std::is_sorted(global->Items().begin(), global->Items().end(), [](const TVynIniItem& a, const TVynIniItem& b) {
            return strcasecmp(a.Name.c_str(), b.Name.c_str()) < 0;
        }));
}

// Loading a section at once gives what Put and PutKey line by line give: the first spelling of
// a key, the last value, a bare key only while no line gave it a value.
TEST(IniItemList, AssignMatchesPuttingLineByLine) {
    // The names include case variants and shared prefixes, so rounds produce duplicates that
    // differ only in case and neighbours in sort order.
    const char* const names[] = {"a", "A", "b", "B", "c", "ab", "Ab", "ba"};
    // A fixed-seed linear congruential generator makes the 300 rounds the same on every run and
    // platform.
    uint32_t seed = 12345;
    // Returns bits 16 to 30 of the new state, a value from 0 to 32767.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        std::vector<TVynIniItem> lines;
        TVynIniItemList expected;
        const int count = static_cast<int>(next() % 12);
        for (int i = 0; i < count; ++i) {
            // About two lines in three carry a value; the others are bare keys, whose Value is
            // cleared below so Assign sees what the parser would give.
            TVynIniItem item{names[next() % 8], std::to_string(next() % 5), next() % 3 != 0};
            if (item.HasValue)
                expected.Put(item.Name, item.Value, true);
            else
                expected.PutKey(item.Name);
            if (!item.HasValue) item.Value.clear();
            lines.push_back(item);
        }
        TVynIniItemList assigned;
        assigned.Assign(lines);
        // Comparing every field in order also checks that Assign sorts and keeps the spelling the
        // same way Put does.
        ASSERT_EQ(assigned.Items().size(), expected.Items().size()) << "round " << round;
        for (size_t i = 0; i < expected.Items().size(); ++i) {
            EXPECT_EQ(assigned.Items()[i].Name, expected.Items()[i].Name) << "round " << round;
            EXPECT_EQ(assigned.Items()[i].Value, expected.Items()[i].Value) << "round " << round;
            EXPECT_EQ(assigned.Items()[i].HasValue, expected.Items()[i].HasValue) << "round " << round;
        }
    }
}

// A path that is no regular file is refused at once, naming the path; a FIFO must not block.
// A file above the size limit is refused naming the path and the limit.
TEST_F(IniFileTest, OnlyRegularFilesOfSaneSizeAreRead) {
    const std::string fifo = folder_ + "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder_ + "big.ini";
    std::string text = "[Global]\n";
    // The file is a header line plus kMaxIniFileSize bytes, so it exceeds the limit by the
    // header's nine bytes.
    text.append(kMaxIniFileSize, 'x');
    SaveStringToFile(big, text);
    // /dev/zero never reaches end of file, so reading it would not end on its own.
    const struct {
        const char* name;
        std::string path;
        std::string says;
    } cases[] = {
        {"fifo", fifo, "not a regular file"},
        {"device", "/dev/zero", "not a regular file"},
        {"too large", big, std::to_string(kMaxIniFileSize)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TVynIniFile ini(c.path);
            ADD_FAILURE() << "read without an error";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // The FIFO is still there and still a FIFO, so refusing it neither removed nor replaced it.
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
