// Failures through the real stack: each raises an ErpError whose message names what failed,
// the server and the database and carries the server's own text, never the password; and
// nothing hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_database_check.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/erp/erp_settings.h"
#include "sync/erp/odbc_connection_string.h"
#include "tests/support/erpsim.h"
#include "tests/support/free_port.h"

namespace adrelon::erp {
namespace {

using adrelon::testing::ErpSim;
using adrelon::testing::ErpSimLogin;
using Clock = std::chrono::steady_clock;

ErpConnectionSettings SettingsFor(const ErpSim& sim) {
    ErpConnectionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = sim.Port();
    settings.Username = sim.Login().user;
    settings.Password = sim.Login().password;
    settings.Database = sim.Login().database;
    settings.LoginTimeoutSeconds = 15; // generous: CI runs the sanitizer build on 2 cores
    settings.QueryTimeoutSeconds = 15;
    return settings;
}

struct Failure {
    ErpErrorKind kind = ErpErrorKind::Usage;
    std::string message;
    double seconds = 0;
};

Failure Expect(const std::function<void()>& action) {
    auto start = Clock::now();
    try {
        action();
    } catch (const ErpError& e) {
        return {e.Kind(), e.what(), std::chrono::duration<double>(Clock::now() - start).count()};
    }
    ADD_FAILURE() << "no ErpError raised";
    return {};
}

void ExpectContains(const std::string& text, const std::vector<std::string>& parts) {
    for (const auto& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
}

class ErpErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.Init();
        sim_.Exec("INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Endkunden');");
    }
    ErpSim sim_;
};

// The login is given a password containing ";" and "}", which are connection-string syntax, so
// this test also covers quoting. The client then sends a different password with the same kind of
// characters. The message may contain neither password.
TEST_F(ErpErrorsTest, WrongPasswordNamesLoginServerAndHidesThePassword) {
    sim_.Start(ErpSimLogin{"sa", "Right;Pass}1", "eazybusiness"});
    ErpConnectionSettings settings = SettingsFor(sim_);
    settings.Password = "Wrong;Secret}=2";
    ErpConnection connection(settings);
    Failure failure = Expect([&] { connection.Connect(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Login);
    // The message must name the failure kind, the host and port, the quoted database and user, and
    // carry the server's own rejection text.
    ExpectContains(failure.message, {"Login", "127.0.0.1:" + std::to_string(sim_.Port()), "\"eazybusiness\"", "\"sa\"",
                                     "Login failed for user 'sa'"});
    EXPECT_EQ(failure.message.find("Wrong;Secret"), std::string::npos);
    EXPECT_EQ(failure.message.find("Right;Pass"), std::string::npos);
    // A failed login must leave the connection object reporting that it is not connected.
    EXPECT_FALSE(connection.Connected());
}

// name becomes the test-name suffix through the lambda in INSTANTIATE_TEST_SUITE_P. password is
// the login of a simulator started only for that case.
struct PasswordCase {
    const char* name;
    std::string password;
};

// gtest uses this overload to print the parameter in failure output, so a failing case shows its
// password.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.password; }

// Each password on a server of its own.
class ErpPasswordTest : public ErpErrorsTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(ErpPasswordTest, PasswordWithSeparatorsAndBracesLogsIn) {
    const std::string& password = GetParam().password;
    sim_.Start(ErpSimLogin{"sa", password, "eazybusiness"});
    ErpConnection connection(SettingsFor(sim_));
    // The password is streamed into the failure output so a failing parameter is identified
    // without reading the suite name.
    ASSERT_NO_THROW(connection.Connect()) << password;
    ErpQuery query(connection);
    // A count query after Connect shows that the session reached the database, not only that the
    // handshake passed. The expected count of 1 comes from the row inserted in SetUp.
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    query.Execute();
    EXPECT_EQ(query.Fields(0).AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Passwords, ErpPasswordTest,
                         ::testing::Values(PasswordCase{"SemicolonAndBrace", "a;b}c"},
                                           PasswordCase{"BracesSemicolonAndEquals", "}{;=}"},
                                           PasswordCase{"TwoClosingBraces", "x}}"},
                                           PasswordCase{"ConnectionStringInside", "pw;UID=other;PWD=x"}),
                         [](const ::testing::TestParamInfo<PasswordCase>& p) { return std::string(p.param.name); });

// "ab};c" holds "};", which ends a braced value for drivers that do not double braces. The test
// therefore accepts either of two outcomes. A Doubled-style driver must log in. A Plain-style
// driver must be refused with a Usage error that names the password field and FreeTDS, without
// echoing the password.
TEST_F(ErpErrorsTest, PasswordWithBraceSemicolonWorksOrIsRefusedClearly) {
    const std::string password = "ab};c";
    sim_.Start(ErpSimLogin{"sa", password, "eazybusiness"});
    ErpConnection connection(SettingsFor(sim_));
    if (DetectBraceStyle(FindFreeTdsDriver()) == BraceStyle::Doubled) {
        EXPECT_NO_THROW(connection.Connect());
    } else {
        Failure failure = Expect([&] { connection.Connect(); });
        EXPECT_EQ(failure.kind, ErpErrorKind::Usage);
        ExpectContains(failure.message, {"password", "FreeTDS"});
        EXPECT_EQ(failure.message.find(password), std::string::npos);
    }
}

// Only the database name is wrong, so the kind must be Database and not Login. The name must
// appear quoted and also inside the server's text.
TEST_F(ErpErrorsTest, UnknownDatabaseNamesTheDatabase) {
    sim_.Start();
    ErpConnectionSettings settings = SettingsFor(sim_);
    settings.Database = "nosuchdb";
    ErpConnection connection(settings);
    Failure failure = Expect([&] { connection.Connect(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Database);
    ExpectContains(failure.message, {"\"nosuchdb\"", "127.0.0.1:" + std::to_string(sim_.Port()), "nosuchdb"});
}

TEST_F(ErpErrorsTest, ServerNotRunningFailsQuickly) {
    ErpConnectionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = adrelon::testing::FreePort();
    // The password is set only to check that it is kept out of the message, even when the login
    // never starts.
    settings.Password = "Unused;Secret}";
    settings.LoginTimeoutSeconds = 5;
    ErpConnection connection(settings);
    Failure failure = Expect([&] { connection.Connect(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Connect);
    // The default database name still appears because this test builds settings from the defaults.
    ExpectContains(failure.message, {"Cannot connect", "127.0.0.1:" + std::to_string(settings.Port), "eazybusiness"});
    EXPECT_EQ(failure.message.find("Unused;Secret"), std::string::npos);
    // The elapsed time must stay under the 5-second login timeout, so a refused connection fails
    // at once instead of waiting out the timeout.
    EXPECT_LT(failure.seconds, 5.0);
}

TEST_F(ErpErrorsTest, MissingHostIsAUsageErrorWithAHint) {
    // Default-constructed settings are refused as a Usage error whose message hints at the host
    // name.
    ErpConnection connection(ErpConnectionSettings{});
    Failure failure = Expect([&] { connection.Connect(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Usage);
    ExpectContains(failure.message, {"host name"});
}

TEST_F(ErpErrorsTest, UnknownTableCarriesTheServersMessage) {
    sim_.Start();
    ErpConnection connection(SettingsFor(sim_));
    connection.Connect();
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tNichtDa\";");
    // Only the statement is wrong, so the kind is Statement and the message carries the server's
    // text naming the missing table.
    Failure failure = Expect([&] { query.Execute(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Statement);
    ExpectContains(failure.message, {"SQL statement failed", "127.0.0.1:" + std::to_string(sim_.Port()),
                                     "\"eazybusiness\"", "tNichtDa"});
    // The connection and the query object stay usable.
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    // Running the same query object again after the failure shows the error left the connection
    // able to run statements.
    query.Execute();
    EXPECT_EQ(query.Fields(0).AsInteger(), 1);
}

TEST_F(ErpErrorsTest, StalledServerTimesOutAtLoginAndInAStatement) {
    sim_.Start();
    ErpConnectionSettings settings = SettingsFor(sim_);
    settings.LoginTimeoutSeconds = 1;

    // With a hard stall during login, the driver may report either Timeout or Connect depending on
    // where it notices the stall, so both kinds are accepted.
    sim_.Ctl({"stall", "hard"});
    ErpConnection stalledLogin(settings);
    Failure login = Expect([&] { stalledLogin.Connect(); });
    EXPECT_TRUE(login.kind == ErpErrorKind::Timeout || login.kind == ErpErrorKind::Connect) << login.message;
    ExpectContains(login.message, {"127.0.0.1:" + std::to_string(sim_.Port())});
    // The 15-second bound catches a hang while leaving room above the 1-second login timeout.
    EXPECT_LT(login.seconds, 15.0);

    // The stall is lifted before the second connection so its login succeeds. The settings are
    // rebuilt, so the login timeout goes back to 15 seconds.
    sim_.Ctl({"stall", "off"});
    settings = SettingsFor(sim_);
    settings.QueryTimeoutSeconds = 1;
    ErpConnection connection(settings);
    connection.Connect();
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    // The stall starts only after Connect and SetSQL, so only Execute meets it.
    sim_.Ctl({"stall", "hard"});
    Failure statement = Expect([&] { query.Execute(); });
    EXPECT_EQ(statement.kind, ErpErrorKind::Timeout) << statement.message;
    // The message must state the configured 1-second query timeout.
    ExpectContains(statement.message, {"did not finish within 1 second", "\"eazybusiness\""});
    EXPECT_LT(statement.seconds, 15.0);
    // The stall is lifted so later steps and teardown talk to a responsive simulator.
    sim_.Ctl({"stall", "off"});
}

TEST_F(ErpErrorsTest, CancelFromAnotherThreadEndsARunningStatement) {
    sim_.Start();
    ErpConnectionSettings settings = SettingsFor(sim_);
    // A 60-second query timeout means only the cancel can end the statement within the 10-second
    // bound checked below.
    settings.QueryTimeoutSeconds = 60;
    ErpConnection connection(settings);
    connection.Connect();
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    sim_.Ctl({"stall", "on"});
    std::atomic<bool> done{false};
    Failure failure;
    // failure is written by the worker and read only after join, which orders the two accesses.
    // done is atomic because the main thread polls it while the worker runs.
    std::thread worker([&] {
        failure = Expect([&] { query.Execute(); });
        done = true;
    });
    // Cancelling before the statement has started has no effect, so keep cancelling until it ends.
    auto start = Clock::now();
    // The main thread cancels every 50 ms until the worker reports done, or until 20 seconds pass.
    // join waits in either case.
    while (!done && Clock::now() - start < std::chrono::seconds(20)) {
        connection.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    EXPECT_EQ(failure.kind, ErpErrorKind::Cancelled) << failure.message;
    ExpectContains(failure.message, {"cancelled"});
    EXPECT_LT(failure.seconds, 10.0);
    sim_.Ctl({"stall", "off"});
    // After the stall is lifted, the same query runs again and counts 1, showing the connection
    // survived the cancel.
    query.Execute();
    EXPECT_EQ(query.Fields(0).AsInteger(), 1);
}

// A hard stall gives the cancel no reply from the server, yet the statement must still end as
// Cancelled. The 12-second bound leaves slack above the 2-second query timeout.
TEST_F(ErpErrorsTest, CancelAgainstAServerThatAnswersNothingEndsWithinTheQueryTimeout) {
    sim_.Start();
    ErpConnectionSettings settings = SettingsFor(sim_);
    settings.QueryTimeoutSeconds = 2;
    ErpConnection connection(settings);
    connection.Connect();
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    sim_.Ctl({"stall", "hard"});
    std::atomic<bool> done{false};
    Failure failure;
    std::thread worker([&] {
        failure = Expect([&] { query.Execute(); });
        done = true;
    });
    // FreeTDS cannot take a cancel while it is still writing the statement (it asserts): the
    // cancels start once the statement is surely at the stalled server.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto start = Clock::now();
    // The cancel loop here has a 30-second cap, longer than in the previous test because the
    // server never acknowledges the cancel.
    while (!done && Clock::now() - start < std::chrono::seconds(30)) {
        connection.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    EXPECT_EQ(failure.kind, ErpErrorKind::Cancelled) << failure.message;
    ExpectContains(failure.message, {"cancelled", "127.0.0.1:" + std::to_string(sim_.Port())});
    EXPECT_LT(failure.seconds, 12.0);
}

// The drop comes after Connect, so the client still holds a session it believes is open. The next
// statement must fail as Statement naming the server, within 10 seconds.
TEST_F(ErpErrorsTest, DroppedConnectionFailsTheNextStatementClearly) {
    sim_.Start();
    ErpConnection connection(SettingsFor(sim_));
    connection.Connect();
    sim_.Ctl({"drop"});
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
    Failure failure = Expect([&] { query.Execute(); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Statement) << failure.message;
    ExpectContains(failure.message, {"127.0.0.1:" + std::to_string(sim_.Port())});
    EXPECT_LT(failure.seconds, 10.0);
}

TEST_F(ErpErrorsTest, DatabaseCheckCountsCustomersOrNamesTheMissingTable) {
    // Two customers are inserted before Start, so the first check must return exactly 2.
    sim_.Exec(
        "INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (1, 1); INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES "
        "(2, 1);");
    sim_.Start();
    EXPECT_EQ(CheckErpDatabase(SettingsFor(sim_)), 2);
    sim_.Exec("DROP TABLE tKunde;"); // while serving: erpsim recreates missing tables at start
    // A second check with fresh settings must fail as a Statement error naming the dropped table
    // and the server.
    Failure failure = Expect([&] { CheckErpDatabase(SettingsFor(sim_)); });
    EXPECT_EQ(failure.kind, ErpErrorKind::Statement);
    ExpectContains(failure.message, {"tKunde", "127.0.0.1:" + std::to_string(sim_.Port())});
}

} // namespace
} // namespace adrelon::erp
