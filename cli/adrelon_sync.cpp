// adrelon-sync: the synchronisation without a window, on the same run job and settings file
// as the desktop program. See UsageText for the command line.
//
// Exit status: 0 success, 1 a run completed with per-record failures, 2 the run failed
// (connection, login, files), 64 bad usage or no settings file, 75 another synchronisation
// on the same settings is running.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/dry_run.h"
#include "cli/summary_output.h"
#include "common/files.h"
#include "common/identifiers.h"
#include "common/version.h"
#include "rpc/job_driver.h"
#include "sync/connection_tests.h"
#include "sync/password_store.h"
#include "sync/retry_list.h"
#include "sync/server_connection.h"
#include "sync/settings.h"
#include "sync/sync_lock.h"
#include "sync/sync_runner.h"
#include "sync/vyn_sync.h"

namespace {

using namespace adrelon;
using namespace adrelon::cli;
using sync::AdrelonSettings;
using sync::SettingsFile;

// These statuses are returned from main, either directly or through ExitCodeOf and
// ExitError::Code.
constexpr int kExitOk = 0;
constexpr int kExitRecordsFailed = 1;
constexpr int kExitRunFailed = 2;
constexpr int kExitUsage = 64;
constexpr int kExitBusy = 75;

// An end of the program with this exit status and message.
class ExitError : public common::AdrelonError {
public:
    // The code is kept apart from the message. main catches ExitError before std::exception, logs
    // the message and returns this code, so a failure deep inside a mode can choose its exit
    // status.
    ExitError(int code, const std::string& message) : common::AdrelonError(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Signals received; read by the job thread too, so atomic (lock-free, safe in a handler).
std::atomic<int> g_signals{0};
// The handler touches only this counter. The assertion stops the build where a lock-free int
// atomic is missing, so a handler cannot block on a lock that the interrupted thread holds.
static_assert(std::atomic<int>::is_always_lock_free);

// Counting, not flagging: the run loop reads 1 as "stop after the records in progress" and more
// than 1 as "abort now". errno is saved and restored because the signal may arrive between a
// failing call and the code that reads its errno.
void OnSignal(int) {
    const int savedErrno = errno;
    g_signals.fetch_add(1, std::memory_order_relaxed);
    errno = savedErrno;
}

void CatchTermination() {
    // The value-initialised struct leaves sa_flags at 0, so SA_RESTART is not set. The empty mask
    // blocks no extra signals while the handler runs.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// DataFolder is the folder of the settings file. It is where the sync logs and retry status are
// read.
struct Loaded {
    SettingsFile File;
    AdrelonSettings Settings;
    std::string DataFolder;
};

// With no --settings, the default settings file is used; otherwise the named file is used with its
// own folder.
SettingsFile SettingsFor(const Options& options) {
    if (options.SettingsFile.empty()) return SettingsFile::Default();
    return SettingsFile(options.SettingsFile, common::FolderOf(options.SettingsFile));
}

// The settings of an existing settings file; its passwords are kept out of every output.
Loaded LoadExisting(const Options& options) {
    SettingsFile file = SettingsFor(options);
    struct stat st {};
    // Checked with stat before loading, so a missing or unreadable file ends with the usage status
    // 64 and guidance. ENOENT gets "does not exist"; any other errno is reported with its strerror
    // text.
    if (::stat(file.FileName().c_str(), &st) != 0) {
        const int error = errno;
        const std::string problem =
            error == ENOENT ? " does not exist" : std::string(" cannot be read: ") + std::strerror(error);
        throw ExitError(kExitUsage,
                        "the settings file " + file.FileName() + problem +
                            ". Name an existing one with --settings FILE, or set the program up in the desktop "
                            "program's settings window (see \"Configuration\" in the README).");
    }
    // A path that exists but is no regular file, such as a directory, is also a usage error.
    if (!S_ISREG(st.st_mode)) throw ExitError(kExitUsage, "the settings file " + file.FileName() + " is no file.");
    std::vector<sync::SettingsProblem> problems;
    // Load reports settings problems into the vector instead of throwing. Each one is logged as a
    // warning, and the program goes on with the settings it got.
    AdrelonSettings settings = file.Load(&problems);
    for (const sync::SettingsProblem& p : problems) Log::Warning(p.Message);
    Log::AddSecret(settings.Connection.Password);
    Log::AddSecret(settings.Database.Password);
    std::string folder = common::FolderOf(file.FileName());
    return {std::move(file), std::move(settings), std::move(folder)};
}

// Fills in the passwords a mode needs from where they are kept; a password that cannot be
// read ends the program (exit 2) with a message saying where it is and what to do.
void ResolvePasswords(Loaded& loaded, bool server, bool database) {
    // A PasswordUnavailable from either load becomes exit status 2 and keeps the store's message.
    // A later password is not loaded once an earlier one fails.
    const sync::PasswordStore store(loaded.File);
    try {
        if (server) loaded.Settings.Connection.Password = store.Load(sync::PasswordKind::Server);
        if (database) loaded.Settings.Database.Password = store.Load(sync::PasswordKind::Database);
    } catch (const sync::PasswordUnavailable& e) {
        throw ExitError(kExitRunFailed, e.what());
    }
    // The passwords are registered again because the values loaded from the store may differ from
    // those read from the settings file.
    Log::AddSecret(loaded.Settings.Connection.Password);
    Log::AddSecret(loaded.Settings.Database.Password);
}

// An empty host ends with status 2 and names the key to set; the same pattern applies to the
// database check below.
void RequireServer(const Loaded& loaded) {
    if (loaded.Settings.Connection.Host.empty())
        throw ExitError(kExitRunFailed, "no groupware server is set (key Host of section Connection in " +
                                            loaded.File.FileName() + ").");
}

void RequireDatabase(const Loaded& loaded) {
    if (loaded.Settings.Database.Host.empty())
        throw ExitError(kExitRunFailed, "no ERP database server is set (key Host of section Database in " +
                                            loaded.File.FileName() + ").");
}

std::string BusyMessage(const sync::SyncLock& lock, const std::string& settingsFile) {
    return "another synchronisation on " + settingsFile + " is running (" + lock.HolderText() +
           "); this one does not start.";
}

// Interrupted, Failed and any other outcome not listed all map to 2. Busy maps to 75, so a caller
// can tell "try later" apart from a failure.
int ExitCodeOf(const sync::RunSummary& summary) {
    switch (summary.Outcome) {
    case sync::SyncOutcome::Finished: return kExitOk;
    case sync::SyncOutcome::RecordsFailed: return kExitRecordsFailed;
    case sync::SyncOutcome::Busy: return kExitBusy;
    default: return kExitRunFailed;
    }
}

void PrintSummary(const sync::RunSummary& summary, const Options& options) {
    // The JSON form carries the exit status inside the object and gets its line end here; the text
    // form is printed exactly as SummaryText returns it.
    const std::string text = options.Json ? SummaryJson(summary, ExitCodeOf(summary)) + "\n" : SummaryText(summary);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

const char* KindWord(sync::ContactKind kind) { return kind == sync::ContactKind::Customer ? "customer" : "supplier"; }

// One synchronisation: the same run as the desktop program's. The first SIGTERM or SIGINT
// lets the records in progress finish (aborting them once the grace has passed), a second
// one aborts the server calls in progress at once.
sync::RunSummary RunSync(const Loaded& loaded, const Options& options, ProgressView& view) {
    // A private scratch folder for transfers, unique to this run. It is deleted only after the
    // block below has closed.
    const std::string transferFolder = common::CreatePrivateTempFolder("adrelon-sync-");
    sync::RunSummary summary;
    {
        common::TVynSimpleThreadManager jobs;
        rpc::TVynRpcClientManager clients;
        clients.ApplySettings(
            sync::ClientSettingsFor(loaded.Settings.Connection, common::NewUniqueHash(), transferFolder));

        // Serialises the record handlers with the progress drawing in the loop. Each handler
        // clears the progress view before writing, so a record line never lands in the middle of
        // the progress line.
        std::mutex lockOutput;
        sync::RunnerHandlers handlers;
        handlers.OnRecord = [&](const sync::RecordFailure& failure) {
            // In JSON mode nothing is printed per record, so standard output holds only the one
            // summary object.
            if (options.Json) return; // failures and notes are in the summary
            std::lock_guard guard(lockOutput);
            view.Clear();
            const std::string line =
                std::string(KindWord(failure.Kind)) + " " + std::to_string(failure.Key) + ": " + failure.Message;
            // A stored record whose text lost characters is no failure: a warning, not a record line.
            if (failure.Problem == sync::RecordProblem::TextLost) {
                Log::Warning(line);
                return;
            }
            // The record line is redacted and written to standard output, not to the log.
            std::fputs((Log::Redact(line) + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
        handlers.OnUserFieldError = [&](const std::string& name, const std::string& message) {
            std::lock_guard guard(lockOutput);
            view.Clear();
            Log::Warning("user field " + name + ": " + message);
        };
        // Set by OnEnded. The loop predicate returns it, and that ends RunUntil.
        bool ended = false;
        handlers.OnEnded = [&](const sync::RunSummary&) { ended = true; };
        sync::SyncRunner runner(jobs, clients, loaded.Settings, loaded.File, loaded.DataFolder, {},
                                std::move(handlers));
        // If Start returns false, the driver loop is skipped. The summary is still read below, so
        // a run that did not start still reports an outcome and an exit status.
        if (runner.Start()) {
            const auto grace = sync::SyncRunner::Grace(loaded.Settings);
            std::optional<std::chrono::steady_clock::time_point> abortAt;
            // The predicate runs on each pass of the driver. The first signal calls Stop once,
            // since Stopping() then returns true, and sets a deadline. With a grace of 30 s, say,
            // a SIGTERM at t aborts at t + 30 s unless the run has ended before.
            rpc::JobDriver(jobs, clients).RunUntil([&] {
                const auto now = std::chrono::steady_clock::now();
                if (g_signals > 0 && !runner.Stopping()) {
                    runner.Stop();
                    abortAt = now + grace;
                }
                // A second signal or a passed deadline calls Abort. Clearing the deadline keeps it
                // from firing again; a second signal still calls Abort on every later pass.
                if (g_signals > 1 || (abortAt && now >= *abortAt)) {
                    runner.Abort();
                    abortAt.reset();
                }
                const sync::RunProgress progress = runner.Progress();
                std::lock_guard guard(lockOutput);
                // Done is passed as -1 whenever Total is 0, so no count against a zero total is
                // drawn.
                view.Show(progress.Step, progress.Total > 0 ? progress.Done : -1, progress.Total,
                          ProgressView::Clock::now());
                return ended;
            });
            // The progress line is cleared after the loop, so the summary starts on a clean line.
            view.Clear();
        }
        summary = runner.Summary();
    }
    common::DeleteFolder(transferFolder, true);
    return summary;
}

void ReportRun(const sync::RunSummary& summary, const Options& options) {
    // When another synchronisation holds the settings, text mode prints no summary here; its
    // callers log the reason themselves. JSON mode still prints the summary so a script gets the
    // status 75.
    if (summary.Outcome == sync::SyncOutcome::Busy) {
        if (options.Json) PrintSummary(summary, options);
        return;
    }
    PrintSummary(summary, options);
    // Only Failed and Interrupted add a log line. Finished and RecordsFailed are reported by the
    // summary alone.
    if (summary.Outcome == sync::SyncOutcome::Failed)
        Log::Error("the run failed: " + summary.Error);
    else if (summary.Outcome == sync::SyncOutcome::Interrupted)
        Log::Warning(summary.Error);
}

bool IsTerminal(std::FILE* file) { return ::isatty(::fileno(file)) != 0; }

// Termination signals are caught only after the settings and passwords are ready, so a signal
// before that ends the program with the default action.
int Once(const Options& options) {
    Loaded loaded = LoadExisting(options);
    RequireServer(loaded);
    RequireDatabase(loaded);
    ResolvePasswords(loaded, true, true);
    CatchTermination();
    ProgressView view(stderr, IsTerminal(stderr));
    const sync::RunSummary summary = RunSync(loaded, options, view);
    // A busy settings file is an error for a single run. Service logs it as a warning and tries
    // again after the interval.
    if (summary.Outcome == sync::SyncOutcome::Busy) Log::Error(summary.Error);
    ReportRun(summary, options);
    return ExitCodeOf(summary);
}

// Runs until SIGTERM or SIGINT: a run, then the interval, again. The settings are read
// afresh before every run, so the watermarks of the desktop program's runs count.
int Service(const Options& options) {
    // Both hosts and both passwords are required at start; a failure here ends the service before
    // its first run.
    Loaded loaded = LoadExisting(options);
    RequireServer(loaded);
    RequireDatabase(loaded);
    ResolvePasswords(loaded, true, true);
    CatchTermination();
    ProgressView view(stderr, IsTerminal(stderr));
    Log::Info("started on " + loaded.File.FileName() + ".");
    // Starts true because ResolvePasswords above has thrown if a password could not be read.
    bool passwordsReady = true;
    // The loop is left only through a signal, checked before the run, after it and during the
    // wait.
    while (g_signals == 0) {
        if (passwordsReady) {
            const sync::RunSummary summary = RunSync(loaded, options, view);
            if (summary.Outcome == sync::SyncOutcome::Busy)
                Log::Warning(summary.Error + " The next attempt follows after the interval.");
            ReportRun(summary, options);
        }
        if (g_signals > 0) break;
        // --interval counts in seconds and replaces the setting, which counts in minutes. A
        // setting of 15 gives 15 × 60 = 900 seconds.
        const int seconds = options.Interval.value_or(loaded.Settings.Global.Interval * 60);
        Log::Info("next run in " + std::to_string(seconds) + " seconds.");
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The wait sleeps in steps of 100 ms (100,000,000 ns) and checks the counter after each
        // one, so a signal ends the wait within about a tenth of a second.
        while (g_signals == 0 && std::chrono::steady_clock::now() < due) {
            const timespec step{0, 100'000'000};
            ::nanosleep(&step, nullptr);
        }
        if (g_signals > 0) break;
        std::vector<sync::SettingsProblem> problems;
        // Only the settings are read again. File and DataFolder stay as they were loaded at the
        // start.
        loaded.Settings = loaded.File.Load(&problems);
        for (const sync::SettingsProblem& p : problems) Log::Warning(p.Message);
        try {
            // After the start, an unreadable password no longer ends the service. The run is
            // skipped, the wait still happens, and the passwords are tried again before the next
            // run.
            ResolvePasswords(loaded, true, true);
            passwordsReady = true;
        } catch (const ExitError& e) {
            Log::Error(std::string(e.what()) + " No run until the next interval.");
            passwordsReady = false;
        }
    }
    // A service stopped by a signal returns 0 whatever its last run's outcome was.
    Log::Info("stopped.");
    return kExitOk;
}

// The whole block, including every field value, is redacted once before it is printed.
void PrintContact(const PlannedContact& contact) {
    std::string text = std::string(contact.Update ? "would update " : "would create ") + KindWord(contact.Kind) + " " +
                       std::to_string(contact.Key);
    if (contact.Update)
        text +=
            " (item " + std::to_string(contact.ItemId) + "; every field is shown, the server's copy is not kept here)";
    text += ":\n";
    for (const auto& [path, value] : contact.Fields) text += "  " + path + ": " + value + "\n";
    std::fputs(Log::Redact(text).c_str(), stdout);
}

// The JSON is built by hand. Keys are fixed, strings go through JsonString, and only field values
// are redacted, not field paths. item_id is written for a create as well as for an update.
std::string ContactJson(const PlannedContact& contact) {
    std::string json = std::string("{\"action\":") + (contact.Update ? "\"update\"" : "\"create\"") +
                       ",\"kind\":" + JsonString(KindWord(contact.Kind)) + ",\"key\":" + std::to_string(contact.Key) +
                       ",\"item_id\":" + std::to_string(contact.ItemId) + ",\"fields\":{";
    for (size_t i = 0; i < contact.Fields.size(); ++i) {
        if (i) json += ',';
        json += JsonString(contact.Fields[i].first) + ":" + JsonString(Log::Redact(contact.Fields[i].second));
    }
    return json + "}}";
}

// A dry run needs only the ERP database. The server host is not checked and the server password is
// not loaded.
int DryRun(const Options& options) {
    Loaded loaded = LoadExisting(options);
    RequireDatabase(loaded);
    ResolvePasswords(loaded, false, true);
    CatchTermination();
    sync::RunSummary summary;
    std::vector<std::string> contacts;
    DryRunHandlers handlers;
    handlers.OnContact = [&](const PlannedContact& contact) {
        if (options.Json)
            contacts.push_back(ContactJson(contact));
        else
            PrintContact(contact);
    };
    // Record errors are collected into the summary under their kind, so they count in Failed() for
    // the outcome below.
    handlers.OnRecordError = [&](const sync::RecordFailure& failure) {
        (failure.Kind == sync::ContactKind::Customer ? summary.Customers : summary.Suppliers)
            .Failures.push_back(failure);
    };
    // Polled by the dry run; any signal counts as a cancel request.
    handlers.Cancelled = [] { return g_signals > 0; };
    const std::string scratch = common::CreatePrivateTempFolder("adrelon-dry-run-");
    try {
        RunDryRun(loaded.Settings, loaded.DataFolder, scratch, handlers, summary);
        // A signal wins even when records failed: Interrupted, otherwise RecordsFailed if any
        // record failed or still fails, otherwise Finished.
        summary.Outcome = g_signals > 0                                   ? sync::SyncOutcome::Interrupted
                          : summary.Failed() + summary.StillFailing() > 0 ? sync::SyncOutcome::RecordsFailed
                                                                          : sync::SyncOutcome::Finished;
    } catch (const std::exception& e) {
        // Any exception makes the outcome Failed. The scratch folder below is still deleted.
        summary.Outcome = sync::SyncOutcome::Failed;
        summary.Error = e.what();
    }
    common::DeleteFolder(scratch, true);
    if (options.Json) {
        std::string json = SummaryJson(summary, ExitCodeOf(summary));
        // pop_back removes the summary's closing brace so the contact list can go inside the same
        // object: "{…}" becomes "{…,"contacts":[…]}", and printf adds "]}" and the line end.
        json.pop_back();
        json += ",\"contacts\":[";
        for (size_t i = 0; i < contacts.size(); ++i) json += (i ? "," : "") + contacts[i];
        std::printf("%s]}\n", json.c_str());
    } else {
        std::fputs("Dry run: nothing was sent and no file was changed.\n", stdout);
        std::fputs(SummaryText(summary).c_str(), stdout);
    }
    if (summary.Outcome == sync::SyncOutcome::Failed) Log::Error("the dry run failed: " + summary.Error);
    return ExitCodeOf(summary);
}

// Both passwords are resolved first, and an unreadable one ends the program with status 2 before
// either test. Each test then runs in its own try block, so one failing connection still lets the
// other be tested.
int TestConnections(const Options& options) {
    Loaded loaded = LoadExisting(options);
    ResolvePasswords(loaded, true, true);
    struct Result {
        bool Ok = false;
        std::string Detail;
    } erp, server;
    try {
        RequireDatabase(loaded);
        erp.Detail = std::to_string(sync::TestErpConnection(loaded.Settings.Database)) + " customers";
        erp.Ok = true;
    } catch (const std::exception& e) {
        erp.Detail = e.what();
    }
    const std::string transferFolder = common::CreatePrivateTempFolder("adrelon-sync-");
    try {
        RequireServer(loaded);
        rpc::TVynRpcClientManager clients;
        clients.ApplySettings(
            sync::ClientSettingsFor(loaded.Settings.Connection, common::NewUniqueHash(), transferFolder));
        // The client goes back to the manager on both paths. The catch-all releases it and
        // rethrows, so the outer handler records the message.
        std::unique_ptr<rpc::TVynRpcClient> client = clients.Acquire();
        if (!client) throw common::AdrelonError("no connection could be made ready.");
        try {
            server.Detail = "server version " + sync::TestServerConnection(*client);
            server.Ok = true;
        } catch (...) {
            clients.Release(client);
            throw;
        }
        clients.Release(client);
    } catch (const std::exception& e) {
        server.Detail = e.what();
    }
    // The folder is deleted after the client manager has gone out of scope at the end of the try
    // block.
    common::DeleteFolder(transferFolder, true);
    if (options.Json) {
        const auto part = [](const Result& r) {
            // A working connection reports its result under "detail" and a failing one reports its
            // message under "error"; both are redacted.
            return std::string("{\"ok\":") + (r.Ok ? "true" : "false") + "," + (r.Ok ? "\"detail\":" : "\"error\":") +
                   JsonString(Log::Redact(r.Detail)) + "}";
        };
        std::printf("{\"erp\":%s,\"server\":%s}\n", part(erp).c_str(), part(server).c_str());
    } else {
        const auto line = [](const char* name, const Result& r) {
            std::string text =
                std::string(name) + (r.Ok ? ": OK (" + r.Detail + ")\n" : ": FAILED: " + r.Detail + "\n");
            std::fputs(Log::Redact(text).c_str(), stdout);
        };
        line("ERP database", erp);
        line("groupware server", server);
    }
    // Status 0 only when both connections work; otherwise 2.
    return erp.Ok && server.Ok ? kExitOk : kExitRunFailed;
}

int Reset(const Options& options) {
    Loaded loaded = LoadExisting(options);
    // Without --yes, the reset needs a terminal to ask on. When stdin is not a terminal the
    // program stops with a usage error instead of reading an answer from a pipe or file.
    if (!options.Yes) {
        if (!IsTerminal(stdin))
            throw ExitError(kExitUsage, "--reset asks for confirmation on a terminal; add --yes to reset without it.");
        std::fprintf(stderr,
                     "Reset the synchronisation of %s?\nBoth watermarks go to 0 and the sync logs are deleted: the "
                     "next run creates every contact anew on the server. [y/N] ",
                     loaded.File.FileName().c_str());
        std::string answer;
        std::getline(std::cin, answer);
        // Only "y", "Y" and "yes" confirm. Any other answer, including an empty line or end of
        // input, resets nothing and still returns 0.
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::fputs("Nothing was reset.\n", stdout);
            return kExitOk;
        }
    }
    // The lock is taken only after confirmation, and it is held by this object until the function
    // returns. If another run holds it, the program exits with status 75 and names the holder.
    sync::SyncLock lock(loaded.File.FileName());
    if (!lock.TryLock()) throw ExitError(kExitBusy, BusyMessage(lock, loaded.File.FileName()));
    sync::ResetSynchronisation(loaded.File, loaded.Settings, loaded.DataFolder);
    std::fputs("The synchronisation is reset: the next run imports every customer and supplier anew.\n", stdout);
    return kExitOk;
}

// Status only reads: no passwords are loaded and no lock is taken.
int Status(const Options& options) {
    const Loaded loaded = LoadExisting(options);
    struct LogState {
        const char* Kind;
        int Entries = -1;
        std::string Error;
    };
    // Entries stays -1 until a log is read. A non-empty Error marks a log that could not be read.
    std::vector<LogState> logs{{"customer", -1, {}}, {"supplier", -1, {}}};
    for (LogState& state : logs) {
        // The kind text selects which of the two log file names is read.
        const std::string name(state.Kind == std::string("customer") ? sync::kCustomerLogName : sync::kSupplierLogName);
        try {
            sync::TVynSyncLog log;
            log.LoadFromFile(loaded.DataFolder + "/" + name);
            state.Entries = log.Count();
        } catch (const std::exception& e) {
            state.Error = e.what();
        }
    }
    const sync::RetryStatus retries = sync::ReadRetryStatus(loaded.DataFolder);
    const std::string lockFile = sync::SyncLockFileName(loaded.File.FileName());
    std::string running;
    struct stat st {};
    // The lock is probed only when its file exists. HolderText is shown only when another process
    // holds the lock.
    if (::stat(lockFile.c_str(), &st) == 0) {
        sync::SyncLock probe(loaded.File.FileName());
        if (probe.HeldElsewhere()) running = probe.HolderText();
    }
    const sync::PasswordStore passwords(loaded.File);
    // PasswordPlace::None breaks out of the switch and falls to the "none" after it.
    const auto placeName = [](sync::PasswordPlace place) {
        switch (place) {
        case sync::PasswordPlace::Keyring: return "keyring";
        case sync::PasswordPlace::SettingsFile: return "file";
        case sync::PasswordPlace::None: break;
        }
        return "none";
    };
    const char* serverPlace = placeName(passwords.PlaceOf(sync::PasswordKind::Server));
    const char* databasePlace = placeName(passwords.PlaceOf(sync::PasswordKind::Database));
    // Stays "not reachable" when the keyring is Absent.
    const char* keyring = "not reachable";
    switch (passwords.Keyring()) {
    case sync::KeyringState::Open: keyring = "open"; break;
    case sync::KeyringState::Locked: keyring = "locked"; break;
    case sync::KeyringState::Absent: break;
    }
    const auto& g = loaded.Settings.Global;
    if (options.Json) {
        std::string json = "{\"settings\":" + JsonString(loaded.File.FileName()) +
                           ",\"watermarks\":{\"customer\":" + std::to_string(g.LastCustomerRowVersion) +
                           ",\"supplier\":" + std::to_string(g.LastSupplierRowVersion) + "},\"log_entries\":{";
        for (size_t i = 0; i < logs.size(); ++i) {
            if (i) json += ',';
            // The count of each readable log, or null for a log that could not be read.
            json += JsonString(logs[i].Kind) + ":" + (logs[i].Error.empty() ? std::to_string(logs[i].Entries) : "null");
        }
        json += "},\"retry\":{\"customer\":" + std::to_string(retries.Customers.size()) +
                ",\"supplier\":" + std::to_string(retries.Suppliers.size()) +
                "},\"running\":" + (running.empty() ? std::string("null") : JsonString(running)) +
                ",\"passwords\":{\"server\":" + JsonString(serverPlace) + ",\"database\":" + JsonString(databasePlace) +
                "},\"keyring\":" + JsonString(keyring) + "}";
        std::printf("%s\n", json.c_str());
    } else {
        std::printf("settings: %s\n", loaded.File.FileName().c_str());
        // The watermarks are cast to long long so that %lld matches whatever integer type they
        // have.
        std::printf("watermarks: customers %lld, suppliers %lld\n", static_cast<long long>(g.LastCustomerRowVersion),
                    static_cast<long long>(g.LastSupplierRowVersion));
        for (const LogState& state : logs) {
            if (state.Error.empty())
                std::printf("%s sync log: %d entries\n", state.Kind, state.Entries);
            else
                std::printf("%s sync log: cannot be read: %s\n", state.Kind, state.Error.c_str());
        }
        std::printf("waiting for a retry: %zu customers, %zu suppliers\n", retries.Customers.size(),
                    retries.Suppliers.size());
        const auto printEntries = [](const char* kind, const std::vector<sync::RetryEntry>& entries) {
            for (const sync::RetryEntry& entry : entries)
                std::printf("  %s %d: %d attempts, last: %s\n", kind, entry.Key, entry.Attempts,
                            Log::Redact(entry.Message).c_str());
        };
        printEntries("customer", retries.Customers);
        printEntries("supplier", retries.Suppliers);
        std::printf("synchronisation running: %s\n", running.empty() ? "no" : running.c_str());
        std::printf("server password: %s\ndatabase password: %s\nkeyring: %s\n", serverPlace, databasePlace, keyring);
    }
    return kExitOk;
}

// One line from standard input, without echo on a terminal.
std::string ReadPassword() {
    termios saved{};
    // Echo is switched off only when stdin is a terminal and its settings could be read. The
    // prompt goes to stderr so standard output stays clean.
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
    // A trailing carriage return from a CRLF line is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int SetPassword(const Options& options) {
    // Any kind other than "server" selects the database password.
    const sync::PasswordKind kind =
        options.PasswordKind == "server" ? sync::PasswordKind::Server : sync::PasswordKind::Database;
    const std::string password = ReadPassword();
    const SettingsFile file = SettingsFor(options);
    const sync::PasswordStore store(file);
    sync::PasswordPlace place = sync::PasswordPlace::None;
    try {
        // --in-file forces the settings file; otherwise the store chooses where the password goes.
        place = store.Save(kind, password,
                           options.InFile ? sync::PasswordTarget::SettingsFile : sync::PasswordTarget::Auto);
    } catch (const sync::KeyringError& e) {
        throw ExitError(kExitRunFailed, std::string(e.what()) +
                                            " Nothing was stored. Unlock the keyring, or store the "
                                            "password in the settings file for a service with --in-file.");
    }
    switch (place) {
    case sync::PasswordPlace::Keyring:
        std::printf("The %s password is stored in the keyring.\n", options.PasswordKind.c_str());
        break;
    case sync::PasswordPlace::SettingsFile:
        std::printf("The %s password is stored encoded in %s.\n", options.PasswordKind.c_str(),
                    file.FileName().c_str());
        break;
    case sync::PasswordPlace::None:
        std::printf("The %s password is empty: none is stored.\n", options.PasswordKind.c_str());
        break;
    }
    return kExitOk;
}

// A mode value outside the listed cases reaches the final return and gives the usage status.
int Run(const Options& options) {
    switch (options.Mode) {
    case RunMode::Help: std::fputs(UsageText(), stdout); return kExitOk;
    case RunMode::Version: std::printf("adrelon-sync %s\n", common::ProgramVersion().c_str()); return kExitOk;
    case RunMode::Once: return Once(options);
    case RunMode::Service: return Service(options);
    case RunMode::DryRun: return DryRun(options);
    case RunMode::TestConnections: return TestConnections(options);
    case RunMode::Reset: return Reset(options);
    case RunMode::Status: return Status(options);
    case RunMode::SetPassword: return SetPassword(options);
    }
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        // argv + 1 skips the program name, so only the arguments are parsed.
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        Log::Error(e.what());
        std::fputs("Try 'adrelon-sync --help'.\n", stderr);
        return kExitUsage;
    }
    try {
        return Run(options);
    } catch (const ExitError& e) {
        Log::Error(e.what());
        return e.Code();
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return kExitRunFailed;
    }
}
