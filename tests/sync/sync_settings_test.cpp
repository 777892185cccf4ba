// The settings file: defaults, ranges, round trip, encoded passwords, all-or-nothing saves,
// watermark writes that merge with other writers, and the synchronisation reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "common/error.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "sync/retry_list.h"
#include "sync/settings.h"
#include "sync/vyn_sync.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace adrelon::sync {
namespace {

// Fixture giving each test a fresh temporary folder. The settings path is the folder path joined
// to "Adrelon.ini" with no separator added, so it lands inside the folder only if Path() ends with
// one; the key file checks below rely on the same joining.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.Path();
        file_ = folder_ + "Adrelon.ini";
    }
    // lstat looks at the directory entry itself, not at a link target, so a FIFO or a dangling
    // link placed at the path still counts as existing.
    bool Exists(const std::string& path) const {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    std::string Text() const { return common::LoadFileToString(file_); }
    // A new SettingsFile is built for every call, so no state held in one SettingsFile object
    // carries over from one Load or Save to the next.
    SettingsFile File() const { return SettingsFile(file_, folder_); }

    adrelon::testing::TempFolder temp_{"adrelon-settings-test-"};
    std::string folder_, file_;
};

// Loading with no settings file must give the built-in defaults and write nothing: neither the
// settings file nor the installation key.
TEST_F(SettingsTest, MissingFileGivesDefaultsAndCreatesNothing) {
    const AdrelonSettings s = File().Load();
    EXPECT_EQ(s.Global.Interval, 5);
    EXPECT_FALSE(s.Global.AutoActivate);
    EXPECT_EQ(s.Global.SelectedGroup, 0);
    EXPECT_EQ(s.Global.LastCustomerRowVersion, 0);
    EXPECT_EQ(s.Global.BlockSize, 128);
    EXPECT_EQ(s.Global.LanguageLocale, "de_DE");
    EXPECT_EQ(s.Skin.FileName, "KALMIRODE.skinres");
    EXPECT_EQ(s.Skin.Name, "KALMIRODE");
    EXPECT_EQ(s.Database.Host, "");
    EXPECT_EQ(s.Database.Port, 50033);
    EXPECT_EQ(s.Database.Database, "eazybusiness");
    EXPECT_EQ(s.Database.Username, "sa");
    EXPECT_EQ(s.Database.Tls, erp::ErpTlsMode::Request);
    EXPECT_EQ(s.Connection.Protocol, rpc::TVynRpcFormat::rfBinary);
    EXPECT_EQ(s.Connection.Port, 9000);
    EXPECT_EQ(s.Connection.ConnectTimeout, 10);
    EXPECT_EQ(s.Connection.ReadTimeout, 60);
    EXPECT_EQ(s.Connection.PoolSize, 4);
    EXPECT_TRUE(s.Connection.UseEncryption);
    EXPECT_FALSE(s.Connection.UseCompression);
    EXPECT_FALSE(Exists(file_));
    // The key file is made only when a password is saved, as the later password tests show, so a
    // plain load must not create it.
    EXPECT_FALSE(Exists(folder_ + "Adrelon.key")) << "no key is made while no password is stored";
}

TEST_F(SettingsTest, SaveAndLoadRoundTripEveryKeyWithPasswordsEncoded) {
    AdrelonSettings s;
    // Positional aggregate in the order Interval, AutoActivate, SelectedGroup,
    // LastCustomerRowVersion, LastSupplierRowVersion, BlockSize, LanguageLocale; 0x1234567890
    // needs more than 32 bits, so reading it back unchanged shows the watermark is stored as 64
    // bits, and -1 shows negatives survive.
    s.Global = {7, true, 42, 0x1234567890LL, -1, 0, "en_GB"};
    s.Skin = {"", "Plain"};
    // The host holds a backslash, the database name a space and non-ASCII text, and the password
    // ';', '}', '=' and 'ä'; each must come back exactly as written.
    s.Database.Host = "sql.example\\WAWI";
    s.Database.Port = 1433;
    s.Database.Database = "eazy Büro";
    s.Database.Username = "wawi";
    s.Database.Password = "Ge;heim}=ä";
    s.Database.Driver = "/usr/lib/libtdsodbc.so";
    s.Database.Tls = erp::ErpTlsMode::Require;
    s.Database.CaFile = "/etc/ca.pem";
    s.Database.LoginTimeoutSeconds = 5;
    s.Database.QueryTimeoutSeconds = 90;
    // Positional: Host, Username, Password, Protocol, Port 443, ConnectTimeout 3, ReadTimeout 120,
    // PoolSize 9, UseEncryption false, UseCompression true, CaFile, PinnedSha256, matching the
    // checks after the reload.
    s.Connection = {"gw.example", "anna",           "pässwört", rpc::TVynRpcFormat::rfJsonRpc, 443, 3, 120, 9, false,
                    true,         "/etc/gw-ca.pem", "AB:CD"};
    File().Save(s);
    // Save leaves the language and skin keys out (see the test on their menus), so without these
    // two calls the reload would see the defaults there.
    File().SaveLanguage(s.Global.LanguageLocale); // the language and skin menus write their own keys
    File().SaveSkin(s.Skin);

    const std::string text = Text();
    // Neither password may appear in clear in the file; a fragment of the first is enough to catch
    // it.
    EXPECT_EQ(text.find("Ge;heim"), std::string::npos) << text;
    EXPECT_EQ(text.find("pässwört"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so the comparison demands exactly owner read and
    // write for a file holding passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<SettingsProblem> problems;
    const AdrelonSettings r = File().Load(&problems);
    // An empty list shows every value was taken as stored, including BlockSize 0 and the watermark
    // -1.
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(r.Global.Interval, 7);
    EXPECT_TRUE(r.Global.AutoActivate);
    EXPECT_EQ(r.Global.SelectedGroup, 42);
    EXPECT_EQ(r.Global.LastCustomerRowVersion, 0x1234567890LL);
    EXPECT_EQ(r.Global.LastSupplierRowVersion, -1);
    EXPECT_EQ(r.Global.BlockSize, 0);
    EXPECT_EQ(r.Global.LanguageLocale, "en_GB");
    EXPECT_EQ(r.Skin.FileName, "");
    EXPECT_EQ(r.Skin.Name, "Plain");
    EXPECT_EQ(r.Database.Host, "sql.example\\WAWI");
    EXPECT_EQ(r.Database.Port, 1433);
    EXPECT_EQ(r.Database.Database, "eazy Büro");
    EXPECT_EQ(r.Database.Username, "wawi");
    EXPECT_EQ(r.Database.Password, "Ge;heim}=ä");
    EXPECT_EQ(r.Database.Driver, "/usr/lib/libtdsodbc.so");
    EXPECT_EQ(r.Database.Tls, erp::ErpTlsMode::Require);
    EXPECT_EQ(r.Database.CaFile, "/etc/ca.pem");
    EXPECT_EQ(r.Database.LoginTimeoutSeconds, 5);
    EXPECT_EQ(r.Database.QueryTimeoutSeconds, 90);
    EXPECT_EQ(r.Connection.Host, "gw.example");
    EXPECT_EQ(r.Connection.Username, "anna");
    EXPECT_EQ(r.Connection.Password, "pässwört");
    EXPECT_EQ(r.Connection.Protocol, rpc::TVynRpcFormat::rfJsonRpc);
    EXPECT_EQ(r.Connection.Port, 443);
    EXPECT_EQ(r.Connection.ConnectTimeout, 3);
    EXPECT_EQ(r.Connection.ReadTimeout, 120);
    EXPECT_EQ(r.Connection.PoolSize, 9);
    EXPECT_FALSE(r.Connection.UseEncryption);
    EXPECT_TRUE(r.Connection.UseCompression);
    EXPECT_EQ(r.Connection.CaFile, "/etc/gw-ca.pem");
    EXPECT_EQ(r.Connection.PinnedSha256, "AB:CD");
}

// Out-of-range numbers are clamped to the nearest bound and text that is no number takes the key's
// default, each reported as a problem.
TEST_F(SettingsTest, NumbersOutOfRangeOrNotNumbersFallBack) {
    // Written raw with CRLF line ends, bypassing SettingsFile, so the loader meets values Save
    // would never produce.
    common::SaveStringToFile(file_, "[Global]\r\nInterval=0\r\nBlockSize=-5\r\nSelectedGroup=abc\r\n"
                                    "[Database]\r\nPort=70000\r\nEncryption=sometimes\r\nQueryTimeout=-1\r\n"
                                    "[Connection]\r\nProtocolKind=7\r\nPort=-1\r\nPoolSize=0\r\nReadTimeout=100000\r\n"
                                    "ConnectTimeout=x\r\n");
    std::vector<SettingsProblem> problems;
    const AdrelonSettings s = File().Load(&problems);
    // Worked values: Interval 0 rises to 1, Database Port 70000 falls to 65535, ReadTimeout 100000
    // falls to 86400, PoolSize 0 rises to 1, while SelectedGroup "abc" and ConnectTimeout "x" take
    // their defaults 0 and 10.
    EXPECT_EQ(s.Global.Interval, 1);
    EXPECT_EQ(s.Global.BlockSize, 0);
    EXPECT_EQ(s.Global.SelectedGroup, 0);
    EXPECT_EQ(s.Database.Port, 65535);
    EXPECT_EQ(s.Database.Tls, erp::ErpTlsMode::Request);
    EXPECT_EQ(s.Database.QueryTimeoutSeconds, 0);
    // ProtocolKind 7 lies beyond the known kinds and becomes JSON-RPC, not the RPCP default a
    // non-number gets.
    EXPECT_EQ(s.Connection.Protocol, rpc::TVynRpcFormat::rfJsonRpc);
    EXPECT_EQ(s.Connection.Port, 0);
    EXPECT_EQ(s.Connection.PoolSize, 1);
    EXPECT_EQ(s.Connection.ReadTimeout, 86400);
    EXPECT_EQ(s.Connection.ConnectTimeout, 10);
    // Every replaced value is reported, in the order of the keys.
    std::vector<std::string> keys;
    // Each problem is keyed as "Section/Key" so the expected list can be compared in one step.
    for (const SettingsProblem& p : problems) keys.push_back(p.Section + "/" + p.Key);
    // SelectedGroup is listed before BlockSize although the file stores BlockSize first: the
    // report follows the order in which the loader reads keys, not the file's order.
    EXPECT_EQ(keys, (std::vector<std::string>{"Global/Interval", "Global/SelectedGroup", "Global/BlockSize",
                                              "Database/Port", "Database/Encryption", "Database/QueryTimeout",
                                              "Connection/ProtocolKind", "Connection/Port", "Connection/ConnectTimeout",
                                              "Connection/ReadTimeout", "Connection/PoolSize"}));
}

// Each replaced value is reported with the key, its section, the stored text and the value
// used instead; values used as stored report nothing.
TEST_F(SettingsTest, EveryReplacedValueIsReported) {
    // One load per case: the raw file text, a check on the loaded settings, and fragments that
    // must all appear in the single reported message.
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const AdrelonSettings&)> check;
        std::vector<std::string> says; // empty: nothing reported
    };
    // "90OO" ends in capital letters O, not zeros, so it is no number; the two NUL cases pass
    // explicit lengths (34 and 21) so the string keeps the NUL and the bytes after it, which a
    // bare literal would cut off.
    const Case cases[] = {
        {"server port too large",
         "[Connection]\nPort=70000\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Connection.Port, 65535); },
         {"Port", "\"Connection\"", "70000", "0 to 65535", "65535 is used"}},
        {"server port not a number",
         "[Connection]\nPort=90OO\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Connection.Port, 9000); },
         {"Port", "\"90OO\"", "not a number", "9000 is used"}},
        {"database port zero",
         "[Database]\nPort=0\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Database.Port, 1); },
         {"\"Database\"", "1 to 65535", "1 is used"}},
        {"host cut at a NUL",
         std::string("[Connection]\nHost=gw.example\0evil\n", 34),
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Connection.Host, "gw.example"); },
         {"Host", "\"Connection\"", "NUL", "\"gw.example\""}},
        {"number with a NUL",
         std::string("[Global]\nInterval=7\0\n", 21),
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Global.Interval, 5); },
         {"Interval", "7\\0", "5 is used"}},
        {"flag not a number",
         "[Connection]\nUseEncryption=yes\n",
         [](const AdrelonSettings& s) { EXPECT_TRUE(s.Connection.UseEncryption); },
         {"UseEncryption", "\"yes\"", "1 is used"}},
        {"watermark not a number",
         "[Global]\nLastCustomerRowVersion=12a\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Global.LastCustomerRowVersion, 0); },
         {"LastCustomerRowVersion", "0 is used"}},
        {"protocol kind not a number",
         "[Connection]\nProtocolKind=XML\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Connection.Protocol, rpc::TVynRpcFormat::rfBinary); },
         {"ProtocolKind", "\"XML\"", "RPCP is used"}},
        {"values in range",
         "[Connection]\nPort=0\nPoolSize=64\nUseEncryption=0\n[Global]\nInterval=1\n",
         [](const AdrelonSettings& s) { EXPECT_EQ(s.Connection.PoolSize, 64); },
         {}},
    };
    // Every case overwrites the same settings file, so no case sees another's keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::SaveStringToFile(file_, c.file);
        std::vector<SettingsProblem> problems;
        c.check(File().Load(&problems));
        if (c.says.empty()) {
            // The streamed message is built only when the check fails, and then problems is
            // non-empty, so front() is valid there.
            EXPECT_TRUE(problems.empty()) << problems.front().Message;
            continue;
        }
        // ASSERT ends the test instead of reading problems[0] when the count is wrong.
        ASSERT_EQ(problems.size(), 1u);
        for (const std::string& part : c.says)
            EXPECT_NE(problems[0].Message.find(part), std::string::npos) << part << " in: " << problems[0].Message;
    }
}

// A settings path that is a FIFO is refused at once, naming the path.
TEST_F(SettingsTest, FifoAsSettingsFileIsRefused) {
    // Opening a FIFO for reading blocks until a writer appears, so the load must refuse it by the
    // path's type; the error has to name the path and say it is not a regular file.
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    try {
        File().Load();
        ADD_FAILURE() << "loaded a FIFO";
    } catch (const common::EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(file_), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    // A save to the same path is refused as well.
    EXPECT_THROW(File().SaveLanguage("en_US"), common::EFileError);
}

// The known kinds 0, 1 and 2 are taken as stored and report nothing; -1 and 7 both become JSON-RPC
// with one problem saying so.
TEST_F(SettingsTest, ProtocolKindBeyondTheListIsJsonRpcAndReported) {
    struct Case {
        const char* stored;
        rpc::TVynRpcFormat kind;
        bool reported;
    };
    const Case cases[] = {{"0", rpc::TVynRpcFormat::rfBinary, false},
                          {"1", rpc::TVynRpcFormat::rfXmlRpc, false},
                          {"2", rpc::TVynRpcFormat::rfJsonRpc, false},
                          {"-1", rpc::TVynRpcFormat::rfJsonRpc, true},
                          {"7", rpc::TVynRpcFormat::rfJsonRpc, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        common::SaveStringToFile(file_, std::string("[Connection]\r\nProtocolKind=") + c.stored + "\r\n");
        std::vector<SettingsProblem> problems;
        EXPECT_EQ(File().Load(&problems).Connection.Protocol, c.kind);
        ASSERT_EQ(problems.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_NE(problems[0].Message.find("JSON-RPC is used"), std::string::npos);
        }
    }
}

TEST_F(SettingsTest, UndecodablePasswordIsReportedAndTheRestStillLoads) {
    AdrelonSettings s;
    s.Database.Password = "erp";
    s.Connection.Password = "gw";
    s.Connection.Host = "gw.example";
    File().Save(s);
    {
        // Written straight through the ini class so the stored password is text that cannot be
        // decoded; the block ends the object before the load.
        common::TVynIniFile ini(file_);
        ini.WriteString("Database", "Password", "!!not-encoded!!");
        ini.UpdateFile();
    }
    std::vector<SettingsProblem> problems;
    const AdrelonSettings r = File().Load(&problems);
    // Only the database password is reported: one undecodable value does not stop the server
    // password or the other keys from loading.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Section, "Database");
    EXPECT_NE(problems[0].Message.find("Cannot decode"), std::string::npos) << problems[0].Message;
    EXPECT_EQ(r.Database.Password, "");
    EXPECT_EQ(r.Connection.Password, "gw");
    EXPECT_EQ(r.Connection.Host, "gw.example");

    // Without the installation key the passwords cannot be read either; loading makes no key.
    const std::string key = folder_ + "Adrelon.key";
    // With the key file gone neither password decodes, so the next load reports two problems.
    common::DeleteFileSafe(key);
    const std::string stored = Text();
    problems.clear();
    const AdrelonSettings other = File().Load(&problems);
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_EQ(other.Connection.Password, "");
    EXPECT_EQ(other.Connection.Host, "gw.example");
    EXPECT_FALSE(Exists(key)) << "a load writes nothing";
    // Comparing the whole text shows the failed load neither wrote a key nor touched the settings.
    EXPECT_EQ(Text(), stored);

    // Saving a password makes a new key; the other password stays unreadable until entered again.
    File().SavePassword(PasswordKind::Server, "new");
    EXPECT_TRUE(Exists(key));
    problems.clear();
    const AdrelonSettings renewed = File().Load(&problems);
    EXPECT_EQ(renewed.Connection.Password, "new");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Section, "Database");
}

// A save that cannot write the file keeps the settings file's wording, adds the system's
// reason, and leaves the file as it was.
TEST_F(SettingsTest, FailedSaveNamesTheSettingsFileAndTheReason) {
    AdrelonSettings s;
    s.Connection.Password = "gw"; // makes the key, so that saving a password writes the settings only
    File().Save(s);
    const std::string before = Text();
    // Each entry names a save for the trace and runs it through a fresh SettingsFile.
    const std::pair<const char*, std::function<void()>> saves[] = {
        {"Save", [&] { File().Save(s); }},
        {"SaveLanguage", [&] { File().SaveLanguage("pl_PL"); }},
        {"SaveSkin",
         [&] {
             File().SaveSkin(SkinSettings{"Dark.skin", "Dark"});
         }},
        {"SaveRowVersions", [&] { File().SaveRowVersions(3000, 2500); }},
        {"SavePassword", [&] { File().SavePassword(PasswordKind::Database, "erp"); }},
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        // Going by the checks below, the helper runs the save under a file size limit, so the
        // write fails with EFBIG, and reports the outcome and the thrown message.
        const adrelon::testing::LimitedWrite write = adrelon::testing::WithFileSizeLimit(save);
        ASSERT_EQ(write.outcome, adrelon::testing::LimitedWrite::Outcome::Failed);
        // rfind from position 0 matches only at the start, so the message must begin with the
        // settings file's wording and path.
        EXPECT_EQ(write.message.rfind("Cannot write the settings file " + file_, 0), 0u) << write.message;
        EXPECT_NE(write.message.find(std::strerror(EFBIG)), std::string::npos) << write.message;
        // After every failed save the file text must equal what it was before the first one.
        EXPECT_EQ(Text(), before);
    }
}

// A Save that throws writes none of its keys: the new host must not reach the file either.
TEST_F(SettingsTest, SaveWritesAllOrNothing) {
    AdrelonSettings s;
    s.Connection.Host = "first";
    File().Save(s);
    const std::string before = Text();
    s.Connection.Host = "second";
    // The newline in the database name makes the whole Save throw.
    s.Database.Database = "bad\nname";
    EXPECT_THROW(File().Save(s), common::AdrelonError);
    EXPECT_EQ(Text(), before);
}

// The window saves the keys of its pages only: a language or skin chosen after it loaded its
// copy survives the window's save.
TEST_F(SettingsTest, SaveLeavesLanguageAndSkinToTheirMenus) {
    // Saving a freshly loaded default copy must write neither LanguageLocale nor the Skin section.
    AdrelonSettings window = File().Load();
    File().Save(window);
    EXPECT_EQ(Text().find("LanguageLocale"), std::string::npos) << Text();
    EXPECT_EQ(Text().find("[Skin]"), std::string::npos) << Text();
    {
        // Stands for the language and skin menus writing between the window's load and its next
        // save.
        common::TVynIniFile menus(file_); // the language and skin menus, meanwhile
        menus.WriteString("Global", "LanguageLocale", "pl_PL");
        menus.WriteString("Skin", "FileName", "Dark.skin");
        menus.WriteString("Skin", "Name", "Dark");
        menus.UpdateFile();
    }
    window.Connection.Host = "gw.example";
    window.Global.Interval = 9;
    File().Save(window);
    const AdrelonSettings r = File().Load();
    EXPECT_EQ(r.Connection.Host, "gw.example");
    EXPECT_EQ(r.Global.Interval, 9);
    EXPECT_EQ(r.Global.LanguageLocale, "pl_PL");
    EXPECT_EQ(r.Skin.FileName, "Dark.skin");
    EXPECT_EQ(r.Skin.Name, "Dark");
}

// SaveRowVersions rereads the file and changes only the watermarks, returning whether it wrote
// anything.
TEST_F(SettingsTest, RowVersionsMergeWithOtherWritersAndUnchangedValuesLeaveTheFileAlone) {
    AdrelonSettings s;
    File().Save(s);
    {
        // Another writer (the language menu) changes a key after the run took its snapshot.
        common::TVynIniFile ini(file_);
        ini.WriteString("Global", "LanguageLocale", "pl_PL");
        ini.UpdateFile();
    }
    // True because both watermarks change from 0, and the language written by the other writer
    // must survive.
    EXPECT_TRUE(File().SaveRowVersions(3000, 2500));
    const AdrelonSettings r = File().Load();
    EXPECT_EQ(r.Global.LanguageLocale, "pl_PL");
    EXPECT_EQ(r.Global.LastCustomerRowVersion, 3000);
    EXPECT_EQ(r.Global.LastSupplierRowVersion, 2500);

    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    // The same values again: false, and the unchanged inode shows the file was not replaced by a
    // new one.
    EXPECT_FALSE(File().SaveRowVersions(3000, 2500));
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(SettingsTest, SetPasswordStoresItEncoded) {
    // Prewritten with mode 0644 so that saving a password has to narrow the mode to 0600.
    common::SaveStringToFile(file_, "[Global]\r\nInterval=3\r\n", 0644);
    File().SavePassword(PasswordKind::Server, "s3cret");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a file holding a password is the user's alone";
    File().SavePassword(PasswordKind::Database, "db-pw");
    EXPECT_EQ(Text().find("s3cret"), std::string::npos);
    const AdrelonSettings r = File().Load();
    EXPECT_EQ(r.Connection.Password, "s3cret");
    EXPECT_EQ(r.Database.Password, "db-pw");
    // A newline in a password makes SavePassword throw.
    EXPECT_THROW(File().SavePassword(PasswordKind::Server, "a\nb"), common::AdrelonError);
}

TEST_F(SettingsTest, ResetZeroesWatermarksAndDeletesLogsRetryListsAndJournals) {
    AdrelonSettings s;
    s.Global.LastCustomerRowVersion = 5000;
    s.Global.LastSupplierRowVersion = 4000;
    File().Save(s);
    // The log names are constants joined to the settings folder, as the reset expects.
    const std::string customers = folder_ + std::string(kCustomerLogName);
    const std::string suppliers = folder_ + std::string(kSupplierLogName);
    sync::TVynSyncLog log;
    // Record writes only the customer journal and SaveToFile only the supplier log, so the reset
    // must remove both kinds of file.
    log.Record(customers, 1, 100); // journal only
    log.SaveToFile(suppliers);     // log only
    ASSERT_TRUE(Exists(sync::TVynSyncLog::JournalName(customers)));
    // The retry lists go with the logs.
    RetryList customerRetries(RetryListFileName(folder_, ContactKind::Customer));
    // Fail leaves only the customer retry journal; the supplier list is saved to its file, so both
    // forms are present before the reset.
    customerRetries.Fail(2, 1, "waiting"); // journal only
    RetryList supplierRetries(RetryListFileName(folder_, ContactKind::Supplier));
    supplierRetries.Fail(3, 1, "waiting");
    supplierRetries.Save(); // file only

    // Takes the settings by reference: the reset zeroes the watermarks in the caller's copy as
    // well as in the file.
    ResetSynchronisation(File(), s, folder_);
    EXPECT_EQ(s.Global.LastCustomerRowVersion, 0);
    EXPECT_EQ(s.Global.LastSupplierRowVersion, 0);
    const AdrelonSettings r = File().Load();
    EXPECT_EQ(r.Global.LastCustomerRowVersion, 0);
    EXPECT_EQ(r.Global.LastSupplierRowVersion, 0);
    EXPECT_FALSE(Exists(customers));
    EXPECT_FALSE(Exists(sync::TVynSyncLog::JournalName(customers)));
    EXPECT_FALSE(Exists(suppliers));
    EXPECT_FALSE(Exists(RetryList::JournalName(customerRetries.FileName())));
    EXPECT_FALSE(Exists(supplierRetries.FileName()));
    // ReadRetryStatus finds no waiting customers once the lists and journals are gone.
    EXPECT_TRUE(ReadRetryStatus(folder_).Customers.empty());
    // A second reset with nothing left to delete must not throw.
    ResetSynchronisation(File(), s, folder_); // nothing left to delete: fine
}

TEST_F(SettingsTest, AResetThatCannotRemoveALogLeavesEverythingAsItWas) {
    AdrelonSettings s;
    s.Global.LastCustomerRowVersion = 5000;
    s.Global.LastSupplierRowVersion = 4000;
    File().Save(s);
    const std::string customers = folder_ + std::string(kCustomerLogName);
    const std::string suppliers = folder_ + std::string(kSupplierLogName);
    sync::TVynSyncLog log;
    log.Record(customers, 1, 100);
    log.SaveToFile(customers);
    log.SaveToFile(suppliers);
    // The supplier log cannot be removed (immutable; root ignores file modes).
    if (std::system(("chattr +i '" + suppliers + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr is not available on this file system";
    // Its destructor clears the flag on every exit from the test, including a failed check; as a
    // local it goes before the fixture and its temporary folder.
    struct Unlock {
        std::string path;
        ~Unlock() { (void)std::system(("chattr -i '" + path + "'").c_str()); }
    } unlock{suppliers};

    // FAIL returns from the test if the reset succeeds; the caught error must say the
    // synchronisation was not reset.
    try {
        ResetSynchronisation(File(), s, folder_);
        FAIL() << "the reset did not fail";
    } catch (const common::EFileError& error) {
        EXPECT_NE(std::string(error.what()).find("not reset"), std::string::npos) << error.what();
    }
    // The failed reset leaves both watermarks in memory and in the file as they were.
    EXPECT_EQ(s.Global.LastCustomerRowVersion, 5000) << "the program keeps its watermarks";
    const AdrelonSettings r = File().Load();
    EXPECT_EQ(r.Global.LastCustomerRowVersion, 5000) << "and the file agrees";
    EXPECT_EQ(r.Global.LastSupplierRowVersion, 4000);
    // The customer log could be deleted, yet it is there again and usable.
    EXPECT_TRUE(Exists(customers)) << "the customer log is back in use";
    EXPECT_TRUE(Exists(suppliers));
    sync::TVynSyncLog back;
    back.LoadFromFile(customers);
    // One entry, from the single Record made before the reset.
    EXPECT_EQ(back.Count(), 1);
}

} // namespace
} // namespace adrelon::sync
