/*
 * Exercises the file helpers inside a fresh private temporary folder for each test. Areas covered
 * are data-folder lookup from XDG_CONFIG_HOME or HOME, file-name sanitizing and truncation, atomic
 * saves that keep permission bits, loading, copying, listing with masks, and recursive deletes
 * that must not follow symbolic links. The fixture makes the folder in SetUp and points
 * XDG_CONFIG_HOME inside it, so GetDataFolder creates its folder there. TearDown removes the whole
 * tree. Failure cases check the thrown EFileError for the path and the strerror text through
 * ExpectFileError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/charset.h"
#include "common/error.h"
#include "common/files.h"
#include "tests/common/expect_file_error.h"
#include "tests/support/file_size_limit.h"

using namespace adrelon::common;

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The 07777 mask
// keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
// directory compares cleanly against 0700u. A failed lstat records a test failure and returns 0
// from the zeroed struct.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Uses lstat, not stat, so a dangling link still counts as existing and a link to a folder is seen
// as the link itself; the delete tests rely on this to tell a removed link from a followed one.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates or truncates the file in binary mode, so embedded NUL bytes are written as given. The
// temporary stream is closed at the end of the statement, so the file is complete before the next
// line reads it.
void Touch(const std::string& path, const std::string& data = "x") { std::ofstream(path, std::ios::binary) << data; }

// A private scratch folder with XDG_CONFIG_HOME pointing into it.
class FilesTest : public ::testing::Test {
protected:
    // The folder comes back ending in '/', which is why paths below are built by plain
    // concatenation. The overwrite flag 1 replaces any value an earlier test left in the variable.
    void SetUp() override {
        root_ = CreatePrivateTempFolder("adrelon-files-test-");
        ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    }
    // The recursive delete also removes the links a test created, without following them.
    void TearDown() override { DeleteFolder(root_, true); }
    // Absolute path of the per-test folder, ending in '/'.
    std::string root_;
};

} // namespace

// With XDG_CONFIG_HOME set, the data folder is that path plus the fixed subfolder, created with
// mode 0700. IniFileName drops the directory part and the extension of the name it is given and
// appends .ini, so some/dir/Orvaleth.exe becomes Orvaleth.ini in the data folder.
TEST_F(FilesTest, DataFolderIsCreatedPrivateUnderTheConfigHome) {
    const std::string folder = GetDataFolder();
    EXPECT_EQ(folder, root_ + "config/KALMIRODE/");
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(IniFileName("Adrelon"), folder + "Adrelon.ini");
    EXPECT_EQ(IniFileName("some/dir/Orvaleth.exe"), folder + "Orvaleth.ini");
}

// When the given installation folder has a Client subfolder holding the client executable,
// GetDataFolder adds a subfolder named after the installation path. When the executable sits
// directly in the given folder, the name comes from that folder's parent instead, so bin is left
// out.
TEST_F(FilesTest, InstallationBesideTheClientGetsItsOwnSubFolder) {
    const std::string install = root_ + "opt/My Suite/";
    ASSERT_TRUE(ForceFolder(install + "Client"));
    Touch(install + "Client/kalmirode");
    // The expected name comes from the same SanitizeFileName call, with slash-to-dash on and
    // last-dot off, applied to the path without its trailing slash. This pins down which path is
    // sanitized, not the sanitizer's exact output.
    EXPECT_EQ(GetDataFolder(install),
              root_ + "config/KALMIRODE/" + SanitizeFileName(root_ + "opt/My Suite", true, false) + "/");
    ASSERT_TRUE(ForceFolder(root_ + "opt/Other/bin"));
    Touch(root_ + "opt/Other/bin/kalmirode");
    const std::string inClientFolder = GetDataFolder(root_ + "opt/Other/bin/");
    // Slashes become dashes, so a path ending in opt/Other gives a name ending in opt-Other.
    // Finding it right before '/' shows it is the last part of the folder name.
    EXPECT_NE(inClientFolder.find("opt-Other/"), std::string::npos) << inClientFolder;
    // The bin folder that holds the executable is not part of the name.
    EXPECT_EQ(inClientFolder.find("bin"), std::string::npos) << inClientFolder;
    // A non-ASCII installation path names the folder in the same characters.
    const std::string cyrillic =
        root_ + "opt/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B/";
    ASSERT_TRUE(ForceFolder(cyrillic + "Client"));
    Touch(cyrillic + "Client/kalmirode");
    const std::string named = GetDataFolder(cyrillic);
    // The non-ASCII bytes must pass through as whole characters, neither replaced nor split.
    EXPECT_TRUE(IsValidUtf8(named)) << named;
    EXPECT_NE(named.find("-opt-\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B/"),
              std::string::npos)
        << named;
}

// A config home that is a regular file makes folder creation fail. The error text quotes the full
// folder path followed by a period. Once both variables are unset, GetDataFolder throws rather
// than using a folder relative to the working directory.
TEST_F(FilesTest, DataFolderErrorsInsteadOfFallingBackToARelativeFolder) {
    Touch(root_ + "a-file");
    ::setenv("XDG_CONFIG_HOME", (root_ + "a-file").c_str(), 1);
    try {
        GetDataFolder();
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create directory: " + root_ + "a-file/KALMIRODE/.");
    }
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored, HOME used
    ::setenv("HOME", (root_ + "home").c_str(), 1);
    // HOME gets .config appended before the fixed subfolder, the same layout XDG_CONFIG_HOME would
    // give.
    EXPECT_EQ(GetDataFolder(), root_ + "home/.config/KALMIRODE/");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With no absolute base left, the call must throw EFileError.
    EXPECT_THROW(GetDataFolder(), EFileError);
}

// Each tuple holds the input, the slash-to-dash flag, the last-dot flag and the expected output.
// With slash-to-dash, both '/' and '\\' become '-'; without it, '/' stays. Characters not allowed
// in Windows file names are removed, and so is the tab. With last-dot, only the final dot survives
// ('a.b.c' becomes 'ab.c'), and punctuation such as '!' and ';' is dropped too.
TEST(FileNames, SanitizeCases) {
    const std::tuple<std::string, bool, bool, std::string> cases[] = {
        {"a.b.c", false, true, "ab.c"},
        {"a/b:c", true, false, "a-bc"},
        {"a/b", false, false, "a/b"},
        {"\\srv\\share", true, false, "-srv-share"},
        {"x*y?z<>|\"\t", false, false, "xyz"},
        {"why!;.txt", false, true, "why.txt"},
        {"why!;.txt", false, false, "why!;.txt"},
        // The rules apply to characters: the reserved 128 is the euro sign of Windows-1252.
        {"/opt/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B", true, false,
         "-opt-\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B"},
        {"\xC3\x80pfel \xE2\x82\xAC", false, false, "\xC3\x80pfel "},
        {"\xC4\x80.\xC4\x80.txt", false, true, "\xC4\x80\xC4\x80.txt"},
        // Text that is not UTF-8 is read as Windows-1252.
        {"\xC4pfel\x80:\x96", false, false, "\xC3\x84pfel\xE2\x80\x93"},
    };
    // The input is streamed on failure to identify which case broke.
    for (const auto& [input, slashToDash, lastDot, expected] : cases)
        EXPECT_EQ(SanitizeFileName(input, slashToDash, lastDot), expected) << input;

    // Longer than 255 bytes: cut at a character boundary, the extension kept whole.
    const std::string umlauts = [] {
        std::string s;
        // 200 two-byte characters make 400 bytes, so a cut at byte 255 would land inside a
        // character.
        for (int i = 0; i < 200; ++i) s += "\xC3\xA4";
        return s;
    }();
    // Each case holds the input, the byte length expected after cutting to at most 255, and the
    // required ending. Three hundred letters plus .ini give exactly 255 bytes ending in .ini. For
    // the two-byte characters plus .ini, the stem may use 251 bytes but keeps only 125 whole
    // characters, 250 bytes, so the total is 254. With a leading 'x', 1 + 250 + 4 gives 255. In
    // the last case, byte 255 falls inside the three-byte character, so the cut falls back to 254.
    const std::tuple<std::string, size_t, std::string> longNames[] = {
        {std::string(300, 'n') + ".ini", 255, ".ini"},
        {umlauts, 254, "\xC3\xA4"},
        {umlauts + ".ini", 254, "\xC3\xA4.ini"},
        {"x" + umlauts + ".txt", 255, "\xC3\xA4.txt"},
        {std::string(254, 'e') + "\xE2\x80\x93" + std::string(9, 'e'), 254, "e"},
    };
    for (const auto& [input, size, ending] : longNames) {
        const std::string cut = SanitizeFileName(input, false, false);
        EXPECT_EQ(cut.size(), size) << input;
        EXPECT_TRUE(IsValidUtf8(cut)) << input;
        // The min keeps substr's start in range when the cut is shorter than the ending; the
        // comparison then fails instead of substr throwing out_of_range.
        EXPECT_EQ(cut.substr(cut.size() - std::min(cut.size(), ending.size())), ending) << input;
    }
}

// The first save creates the file with mode 0600. After a chmod to 0640, a second save keeps 0640,
// so replacing the file carries over the old permissions.
TEST_F(FilesTest, SaveReplacesAtomicallyAndKeepsModes) {
    const std::string file = root_ + "settings.ini";
    SaveStringToFile(file, "first");
    EXPECT_EQ(ModeOf(file), 0600u);
    ::chmod(file.c_str(), 0640);
    // The explicit length 13 keeps the NUL and the bytes after it; the plain literal would stop at
    // the NUL.
    SaveStringToFile(file, std::string("second\0binary", 13));
    EXPECT_EQ(LoadFileToString(file), std::string("second\0binary", 13));
    EXPECT_EQ(ModeOf(file), 0640u);
    std::vector<std::string> files;
    // ListFiles appends full paths to the vector rather than replacing its contents, which the
    // later test relies on when it lists two folders into one vector.
    ListFiles(root_, "*", files);
    EXPECT_EQ(files, std::vector<std::string>{file}); // no temporary file left behind
    // A missing parent folder is not created by the save; the save throws.
    EXPECT_THROW(SaveStringToFile(root_ + "missing/x.ini", "data"), EFileError);
}

// The save runs under a file-size limit that the new content exceeds. The failure must be reported
// with the path and the EFBIG text, and the old content must survive.
TEST_F(FilesTest, FailedWriteLeavesTheOldFileIntact) {
    const std::string file = root_ + "log";
    SaveStringToFile(file, "old content");
    const adrelon::testing::LimitedWrite write =
        adrelon::testing::WithFileSizeLimit([&] { SaveStringToFile(file, "new content that does not fit"); });
    // ASSERT rather than EXPECT, because the message checks below mean nothing if no failure was
    // reported.
    ASSERT_EQ(write.outcome, adrelon::testing::LimitedWrite::Outcome::Failed) << "the failed write was not reported";
    EXPECT_NE(write.message.find(file), std::string::npos) << write.message;
    EXPECT_NE(write.message.find(std::strerror(EFBIG)), std::string::npos) << write.message;
    EXPECT_EQ(LoadFileToString(file), "old content");
    std::vector<std::string> files;
    ListFiles(root_, "*", files);
    // A single entry shows the partly written temporary file was removed.
    EXPECT_EQ(files.size(), 1u);
}

// Every failed write or copy names the path concerned and the system's reason, and leaves no
// temporary file behind.
TEST_F(FilesTest, FailedWritesAndCopiesNameThePathAndTheReason) {
    Touch(root_ + "plain");
    Touch(root_ + "source");
    // The plain folder is the target for the save-over-a-folder case. The read-only folder has
    // mode 0500, so creating a file in it fails with EACCES for ordinary users.
    ASSERT_EQ(::mkdir((root_ + "folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_ + "read-only").c_str(), 0500), 0);
    // Each case pairs an operation with the path the error must name and the errno whose strerror
    // text must appear. For copies, that path is whichever side failed, source or destination.
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string path;
        int error;
        bool needsPermissions; // the user root writes into read-only folders
    };
    const Case cases[] = {
        {"save into a missing folder", [&] { SaveStringToFile(root_ + "missing/x.ini", "data"); },
         root_ + "missing/x.ini", ENOENT, false},
        {"save below a file", [&] { SaveStringToFile(root_ + "plain/x.ini", "data"); }, root_ + "plain/x.ini", ENOTDIR,
         false},
        {"save over a folder", [&] { SaveStringToFile(root_ + "folder", "data"); }, root_ + "folder", EISDIR, false},
        {"save into a read-only folder", [&] { SaveStringToFile(root_ + "read-only/x.ini", "data"); },
         root_ + "read-only/x.ini", EACCES, true},
        {"copy from a missing source", [&] { CopyFileContents(root_ + "none", root_ + "copy"); }, root_ + "none",
         ENOENT, false},
        {"copy into a missing folder", [&] { CopyFileContents(root_ + "source", root_ + "missing/copy"); },
         root_ + "missing/copy", ENOENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores the missing write bit, so the read-only case would not fail and is skipped
        // when the effective uid is 0.
        if (c.needsPermissions && ::geteuid() == 0) continue;
        try {
            c.operation();
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            ExpectFileError(e, c.path, c.error);
        }
    }
    // Listing the top folder and the folder that was a save target must give only the two files
    // made above, so no failed operation left a temporary file or a partial copy behind. Sorting
    // makes the check independent of directory order.
    std::vector<std::string> files;
    ListFiles(root_, "*", files);
    ListFiles(root_ + "folder", "*", files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root_ + "plain", root_ + "source"}));
}

// A missing path and a folder both throw instead of yielding empty text, while an empty file
// yields an empty string, so callers can tell the cases apart.
TEST_F(FilesTest, ReadFailuresAreErrorsNotEmptyText) {
    EXPECT_THROW(LoadFileToString(root_ + "missing"), EFileError);
    EXPECT_THROW(LoadFileToString(root_), EFileError); // a folder cannot be read as a file
    Touch(root_ + "empty", "");
    EXPECT_EQ(LoadFileToString(root_ + "empty"), "");
}

// The copy keeps the embedded NUL byte. DeleteFileSafe returns true when it removed the file and
// false the second time, when nothing is left to remove, without throwing.
TEST_F(FilesTest, CopyAndDeleteFiles) {
    Touch(root_ + "source", std::string("a\0b", 3));
    CopyFileContents(root_ + "source", root_ + "copy");
    EXPECT_EQ(LoadFileToString(root_ + "copy"), std::string("a\0b", 3));
    EXPECT_TRUE(DeleteFileSafe(root_ + "copy"));
    EXPECT_FALSE(DeleteFileSafe(root_ + "copy"));
}

TEST_F(FilesTest, ListFilesMatchesMasksAndSkipsFolders) {
    Touch(root_ + "a.kdLang");
    Touch(root_ + "B.KDLANG");
    Touch(root_ + "c.txt");
    ASSERT_TRUE(ForceFolder(root_ + "d.kdLang"));
    std::vector<std::string> files;
    ListFiles(root_, "*.kdlang", files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root_ + "B.KDLANG", root_ + "a.kdLang"}));
}

// Each tuple holds a name, a mask and the expected result. '*' matches any run including an empty
// one, and '?' matches exactly one character. Brackets give a set or range, with '!' negating it.
// The whole name must match, so x.skinres.bak fails *.skinres.
TEST(FileNames, MaskCases) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Adrelon_de.kdLang", "Adrelon_*.kdlang", true},
        {"x.skinres", "*.skinres", true},
        {"x.skinres.bak", "*.skinres", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"b1", "[a-c]?", true},
        {"d1", "[a-c]?", false},
        {"d1", "[!a-c]?", true},
        {"", "*", true},
        {"abc", "*b*", true},
    };
    for (const auto& [name, mask, expected] : cases)
        EXPECT_EQ(MatchesMask(name, mask), expected) << name << " " << mask;
    // True when at least one mask matches (here *.ME, through case folding), and false for an
    // empty mask list.
    EXPECT_TRUE(MatchesAnyMask("keep.me", {"*.log", "*.ME"}));
    EXPECT_FALSE(MatchesAnyMask("keep.me", {}));
}

// "/" and a leading "." are ordinary, a backslash is no escape, and characters are bytes
// folded in ASCII only, even when the process runs in a UTF-8 locale.
TEST(FileNames, MaskReadsBytesWhateverTheLocale) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {".hidden", "*hidden", true}, {".hidden", "?hidden", true}, {"a/b", "a*b", true},
        {"a/b", "a?b", true},         {"a\\b", "a\\b", true},       {"ab", "a\\b", false},
        {"B1", "[a-c]1", true},       {"b1", "[A-C]1", true},       {"d1", "[^a-c]1", true},
        {"\xC3\xA4", "?", false},     {"\xC3\xA4", "??", true},     {"\xC3\x84", "\xC3\xA4", false},
        {"\xFFx", "*x", true},        {"[x", "[x", true},
    };
    // The locale name is copied into a std::string because the text setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A system without C.UTF-8 skips that round instead of failing.
        if (!std::setlocale(LC_ALL, locale)) continue;
        for (const auto& [name, mask, expected] : cases)
            EXPECT_EQ(MatchesMask(name, mask), expected) << locale << ": " << name << " " << mask;
    }
    // Restores the saved locale so later tests in the process see the locale they started with.
    std::setlocale(LC_ALL, previous.c_str());
}

// A tree holding links to a folder and a file outside it is deleted recursively. The links go
// away, while their targets and the targets' contents stay.
TEST_F(FilesTest, DeleteFolderNeverFollowsLinksOutOfTheTree) {
    const std::string outside = root_ + "outside/";
    ASSERT_TRUE(ForceFolder(outside + "deep"));
    Touch(outside + "precious");
    Touch(outside + "deep/precious");
    const std::string tree = root_ + "tree/";
    ASSERT_TRUE(ForceFolder(tree + "sub/subsub"));
    Touch(tree + "sub/subsub/file");
    // The link points at a folder with its own subfolder and file, so following it would delete
    // both precious files.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "sub/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "precious").c_str(), (tree + "link-to-file").c_str()), 0);

    EXPECT_TRUE(DeleteFolder(tree, true));
    // Exists uses lstat, so this also shows the links themselves were removed.
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "precious"));
    EXPECT_TRUE(Exists(outside + "deep/precious"));

    ASSERT_EQ(::symlink(outside.c_str(), (root_ + "folder-link").c_str()), 0);
    EXPECT_FALSE(DeleteFolder(root_ + "folder-link", true)); // the link itself is no folder to empty
    EXPECT_TRUE(Exists(outside + "precious"));
}

// DeleteFolderExcept walks the tree, removes only files that match none of the masks, keeps the
// folder itself and returns true. DeleteFolder without recursion removes the top-level files but
// returns false while a non-empty subfolder remains, and that subfolder's file is left untouched.
TEST_F(FilesTest, DeleteFolderExceptSparesMatchesAndKeepsTheFolder) {
    const std::string tree = root_ + "tree/";
    ASSERT_TRUE(ForceFolder(tree + "sub"));
    Touch(tree + "a.keep");
    Touch(tree + "b.tmp");
    Touch(tree + "sub/c.keep");
    Touch(tree + "sub/d.tmp");
    EXPECT_TRUE(DeleteFolderExcept(tree, true, {"*.keep"}));
    EXPECT_TRUE(Exists(tree + "a.keep"));
    EXPECT_TRUE(Exists(tree + "sub/c.keep"));
    EXPECT_FALSE(Exists(tree + "b.tmp"));
    EXPECT_FALSE(Exists(tree + "sub/d.tmp"));

    const std::string flat = root_ + "flat/";
    ASSERT_TRUE(ForceFolder(flat + "full"));
    Touch(flat + "full/file");
    Touch(flat + "top");
    EXPECT_FALSE(DeleteFolder(flat, false)); // not recursive: a non-empty sub-folder cannot go
    EXPECT_TRUE(Exists(flat + "full/file"));
    EXPECT_FALSE(Exists(flat + "top"));
}

// Two calls give different folders, each with mode 0700 and a trailing slash, and the test deletes
// both so nothing is left behind.
TEST(TempFolder, PrivateAndUnpredictable) {
    const std::string a = CreatePrivateTempFolder();
    const std::string b = CreatePrivateTempFolder();
    EXPECT_NE(a, b);
    EXPECT_EQ(ModeOf(a), 0700u);
    EXPECT_EQ(a.back(), '/');
    EXPECT_TRUE(DeleteFolder(a, true));
    EXPECT_TRUE(DeleteFolder(b, true));
    EXPECT_FALSE(Exists(a));
}
