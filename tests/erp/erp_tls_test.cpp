// Encryption to the database through FreeTDS against erpsim offering TLS with a certificate
// of a test CA made here with the openssl command.
#include <gtest/gtest.h>

#include <fstream>

#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "tests/support/erpsim.h"

namespace adrelon::erp {
namespace {

using adrelon::testing::ErpSim;
using adrelon::testing::RunProcess;

// Runs openssl with these arguments, allowing 60 seconds, and fails the test with openssl's stderr
// when it exits with anything but 0.
void OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = RunProcess(argv, 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A CA and a certificate for "localhost" only, signed by it; a second, unrelated CA.
void MakeCertificates(const std::string& dir) {
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [&](std::vector<std::string> args) {
        // Puts the key options right after the subcommand, so {"req", "-x509", ...} becomes
        // {"req", "-newkey", "ec", ..., "-nodes", "-x509", ...}: each call makes a new P-256 key
        // stored without a passphrase.
        args.insert(args.begin() + 1, ec.begin(), ec.end());
        return args;
    };
    OpenSsl(with({"req", "-x509", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj",
                  "/CN=Adrelon Test CA"}));
    // Self-signed like the first but unrelated to it, so a client trusting only this one must
    // reject the server's certificate.
    OpenSsl(with({"req", "-x509", "-keyout", dir + "/other.key", "-out", dir + "/other.pem", "-days", "2", "-subj",
                  "/CN=Other CA"}));
    // Without -x509 this writes a signing request, not a certificate; the key made here is the one
    // the server is started with.
    OpenSsl(with({"req", "-keyout", dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=localhost"}));
    std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost\n";
    // Issues the server certificate from the request, signed with the test CA's key;
    // -CAcreateserial creates the serial file the signing needs.
    OpenSsl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
             "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/ext.cnf"});
}

// One TLS server is shared by every test of the suite; each test opens its own connection to it.
class ErpTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<ErpSim>();
        sim_->Init();
        // The row inserted here is what CountGroups counts, so a result of 1 shows a query really
        // ran over the connection.
        sim_->Exec("INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Endkunden');");
        // The certificates must exist before Start, because Start hands their paths to the server.
        MakeCertificates(sim_->Folder());
        sim_->Start(adrelon::testing::ErpSimLogin(),
                    {"--tls-cert", sim_->Folder() + "/server.pem", "--tls-key", sim_->Folder() + "/server.key"});
    }
    static void TearDownTestSuite() { sim_.reset(); }

    static ErpConnectionSettings Settings(ErpTlsMode mode, const std::string& host, const std::string& ca) {
        ErpConnectionSettings settings;
        settings.Host = host;
        settings.Port = sim_->Port();
        settings.Password = sim_->Login().password;
        settings.Tls = mode;
        // An empty name leaves CaFile empty; any other is a file in the server's folder, so
        // "ca.pem" becomes <folder>/ca.pem.
        settings.CaFile = ca.empty() ? std::string() : sim_->Folder() + "/" + ca;
        settings.LoginTimeoutSeconds = 15;
        return settings;
    }

    // Reads the first column of the result row, the number of customer groups.
    static int CountGroups(ErpConnection& connection) {
        ErpQuery query(connection);
        query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKundenGruppe\";");
        query.Execute();
        return query.Fields(0).AsInteger();
    }

    static std::unique_ptr<ErpSim> sim_;
};

std::unique_ptr<ErpSim> ErpTlsTest::sim_;

// Both checks pass here: the certificate is signed by ca.pem and carries the name localhost.
TEST_F(ErpTlsTest, RequiredEncryptionWithTheRightCaAndHostConnects) {
    ErpConnection connection(Settings(ErpTlsMode::Require, "localhost", "ca.pem"));
    ASSERT_NO_THROW(connection.Connect());
    EXPECT_EQ(CountGroups(connection), 1);
}

TEST_F(ErpTlsTest, RequiredEncryptionRefusesAnUntrustedOrMisnamedCertificate) {
    struct Case {
        const char* host;
        const char* ca;
    };
    // An unrelated CA; the right CA but a host name the certificate does not carry.
    for (const Case& c : {Case{"localhost", "other.pem"}, Case{"127.0.0.1", "ca.pem"}}) {
        ErpConnection connection(Settings(ErpTlsMode::Require, c.host, c.ca));
        try {
            connection.Connect();
            ADD_FAILURE() << c.host << " " << c.ca << " was accepted";
        } catch (const ErpError& e) {
            // Either failure must be a Connect error whose text names the host and the full CA
            // path built by Settings.
            EXPECT_EQ(e.Kind(), ErpErrorKind::Connect) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.host), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::string("certificate must be signed by the CA in \"") +
                                                 sim_->Folder() + "/" + c.ca),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(ErpTlsTest, RequestedAndSwitchedOffEncryptionConnect) {
    for (ErpTlsMode mode : {ErpTlsMode::Request, ErpTlsMode::Off}) {
        ErpConnection connection(Settings(mode, "127.0.0.1", ""));
        ASSERT_NO_THROW(connection.Connect()) << static_cast<int>(mode);
        EXPECT_EQ(CountGroups(connection), 1);
    }
}

TEST_F(ErpTlsTest, RequiredEncryptionFailsAgainstAServerWithoutTls) {
    // A second server started without the TLS options; only its port replaces the shared server's
    // in the settings.
    ErpSim plain;
    plain.Init();
    plain.Start();
    ErpConnectionSettings settings = Settings(ErpTlsMode::Require, "localhost", "ca.pem");
    settings.Port = plain.Port();
    ErpConnection connection(settings);
    EXPECT_THROW(connection.Connect(), ErpError);
}

// The file does not exist in the server's folder; the failure must be a Usage error rather than
// Connect, and its text must name the file.
TEST_F(ErpTlsTest, UnreadableCaFileIsReportedBeforeConnecting) {
    ErpConnection connection(Settings(ErpTlsMode::Require, "localhost", "missing.pem"));
    try {
        connection.Connect();
        FAIL();
    } catch (const ErpError& e) {
        EXPECT_EQ(e.Kind(), ErpErrorKind::Usage);
        EXPECT_NE(std::string(e.what()).find("missing.pem"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace adrelon::erp
