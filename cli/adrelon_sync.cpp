// adrelon-sync: the synchronisation without a window.
//
//   adrelon-sync --once [--settings FILE]
//       runs one synchronisation with the settings of FILE (default: the user's settings
//       file); prints each record that failed and one summary line per kind. Exit status 0:
//       all done, 1: records failed, 2: the run failed or was interrupted.
//   adrelon-sync --set-password server|database [--settings FILE]
//       reads a password from standard input and stores it encoded.
//
// With --settings, the sync logs and the password key live in the folder of FILE.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "common/files.h"
#include "common/identifiers.h"
#include "rpc/job_driver.h"
#include "sync/server_connection.h"
#include "sync/settings.h"
#include "sync/sync_job.h"

namespace {

using namespace adrelon::sync;

constexpr int kExitOk = 0;
constexpr int kExitRecordsFailed = 1;
constexpr int kExitRunFailed = 2;
constexpr int kExitUsage = 64;

// Signals received; read by the job thread too, so atomic (lock-free, safe in a handler).
std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int) {
    const int savedErrno = errno;
    g_signals.fetch_add(1, std::memory_order_relaxed);
    errno = savedErrno;
}

void Usage(std::FILE* out) {
    std::fputs("Usage: adrelon-sync --once [--settings FILE]\n"
               "       adrelon-sync --set-password server|database [--settings FILE]\n",
               out);
}

struct Options {
    bool once = false;
    std::string passwordKind;
    std::string settingsFile;
};

SettingsFile SettingsFor(const Options& options) {
    if (options.settingsFile.empty()) return SettingsFile::Default();
    return SettingsFile(options.settingsFile, adrelon::common::FolderOf(options.settingsFile));
}

// One line from standard input, without echo on a terminal.
std::string ReadPassword() {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs("Password: ", stderr);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int SetPassword(const Options& options) {
    PasswordKind kind;
    if (options.passwordKind == "server")
        kind = PasswordKind::Server;
    else if (options.passwordKind == "database")
        kind = PasswordKind::Database;
    else {
        std::fprintf(stderr, "adrelon-sync: --set-password takes \"server\" or \"database\".\n");
        return kExitUsage;
    }
    const std::string password = ReadPassword();
    SettingsFor(options).SavePassword(kind, password);
    std::printf("The %s password is stored.\n", options.passwordKind.c_str());
    return kExitOk;
}

void PrintSummary(const char* name, const StepResult& r) {
    std::printf("%s: %d created, %d updated, %d recreated, %d failed, %d waiting for a retry, %d possible duplicates\n",
                name, r.Created, r.Updated, r.Recreated, r.Failed, static_cast<int>(r.Waiting.size()),
                static_cast<int>(r.PossibleDuplicates.size()));
}

const char* KindName(ContactKind kind) { return kind == ContactKind::Customer ? "customer" : "supplier"; }

int RunOnce(const Options& options) {
    const SettingsFile file = SettingsFor(options);
    std::vector<SettingsProblem> problems;
    const AdrelonSettings settings = file.Load(&problems);
    for (const SettingsProblem& p : problems) std::fprintf(stderr, "warning: %s\n", p.Message.c_str());
    if (settings.Connection.Host.empty()) {
        std::fprintf(stderr, "adrelon-sync: no groupware server is set (key Host of section Connection in %s).\n",
                     file.FileName().c_str());
        return kExitRunFailed;
    }
    if (settings.Database.Host.empty()) {
        std::fprintf(stderr, "adrelon-sync: no ERP database server is set (key Host of section Database in %s).\n",
                     file.FileName().c_str());
        return kExitRunFailed;
    }

    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    const std::string transferFolder = adrelon::common::CreatePrivateTempFolder("adrelon-sync-");
    int exitCode = kExitRunFailed;
    {
        adrelon::common::TVynSimpleThreadManager jobs;
        adrelon::rpc::TVynRpcClientManager clients;
        clients.ApplySettings(ClientSettingsFor(settings.Connection, adrelon::common::NewUniqueHash(), transferFolder));

        std::mutex outputLock;
        SyncJobHandlers handlers;
        handlers.OnRecordError = [&outputLock](const RecordFailure& failure) {
            std::lock_guard guard(outputLock);
            std::printf("%s %d: %s\n", KindName(failure.Kind), failure.Key, failure.Message.c_str());
            std::fflush(stdout);
        };
        handlers.OnUserFieldError = [&outputLock](const std::string& name, const std::string& message) {
            std::lock_guard guard(outputLock);
            std::printf("user field %s: %s\n", name.c_str(), message.c_str());
            std::fflush(stdout);
        };
        SyncJob job(jobs, clients, SyncRun(settings, file, adrelon::common::FolderOf(file.FileName())),
                    std::move(handlers));
        job.Start();
        // The first interrupt lets the record in progress finish; a second one aborts the call
        // in progress instead of waiting for it.
        adrelon::rpc::JobDriver(jobs, clients).RunUntil([&job] {
            if (g_signals > 0) job.Stop();
            if (g_signals > 1) job.Cancel();
            return !job.Running();
        });

        const RunReport& report = job.Report();
        PrintSummary("suppliers", report.Suppliers);
        PrintSummary("customers", report.Customers);
        switch (job.Outcome()) {
        case SyncOutcome::Finished: exitCode = kExitOk; break;
        case SyncOutcome::RecordsFailed: exitCode = kExitRecordsFailed; break;
        case SyncOutcome::Failed:
            std::fprintf(stderr, "adrelon-sync: the run failed: %s\n", job.Error().c_str());
            break;
        case SyncOutcome::Interrupted:
        case SyncOutcome::Running: std::fprintf(stderr, "adrelon-sync: the run was interrupted.\n"); break;
        }
    }
    adrelon::common::DeleteFolder(transferFolder, true);
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once") {
            options.once = true;
        } else if ((arg == "--set-password" || arg == "--settings") && i + 1 < argc) {
            (arg == "--settings" ? options.settingsFile : options.passwordKind) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kExitOk;
        } else {
            Usage(stderr);
            return kExitUsage;
        }
    }
    if (options.once == !options.passwordKind.empty()) {
        Usage(stderr);
        return kExitUsage;
    }
    try {
        return options.once ? RunOnce(options) : SetPassword(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "adrelon-sync: %s\n", e.what());
        return kExitRunFailed;
    }
}
