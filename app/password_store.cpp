/*
 * Runs keyring and settings-file work for the user interface. Load and Save each pack their work
 * and their signals into Start, which counts the request in pending_, runs the work on a
 * QtConcurrent thread when a session bus exists or inline otherwise, and hands the Answer to the
 * done callback on this object's thread. Busy reads pending_, so it stays true until every started
 * request has answered.
 */
#include "app/password_store.h"

#include <QtConcurrent/QtConcurrentRun>

#include "sync/keyring.h"

namespace adrelon::app {

PasswordStore::PasswordStore(sync::SettingsFile file, QObject* parent) : QObject(parent), file_(std::move(file)) {}

void PasswordStore::Start(std::function<void(Answer&)> fill, std::function<void(const Answer&)> done) {
    // An error of the keyring or the settings file becomes the answer's message.
    auto work = [fill = std::move(fill)] {
        Answer answer;
        try {
            fill(answer);
            answer.Ok = true;
        } catch (const std::exception& e) {
            answer.Error = QString::fromStdString(e.what());
        }
        return answer;
    };
    // Counted before either path, so Busy is true while the work runs.
    ++pending_;
    // No session bus: the work runs here, so the signal is emitted before Start returns.
    if (!sync::SessionBusPresent()) {
        const Answer answer = work();
        --pending_;
        done(answer);
        return;
    }
    // The work holds copies only, so this object may go before it ends; its watcher goes
    // with it, and the answer with that.
    auto* watcher = new QFutureWatcher<Answer>(this);
    // The result is copied before deleteLater, and pending_ drops before done emits, so a handler
    // of the last request's signal already sees Busy false.
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher, done = std::move(done)] {
        const Answer answer = watcher->result();
        watcher->deleteLater();
        --pending_;
        done(answer);
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void PasswordStore::Load() {
    Start(
        [file = file_](Answer& answer) {
            // Both reads share one work item; if the server password throws, the database one is
            // never read and only the message comes back.
            const sync::PasswordStore store(file);
            answer.Server = store.Load(sync::PasswordKind::Server);
            answer.Database = store.Load(sync::PasswordKind::Database);
        },
        [this](const Answer& answer) {
            if (answer.Ok)
                emit Loaded(answer.Server, answer.Database);
            else
                emit LoadFailed(answer.Error);
        });
}

void PasswordStore::Save(std::vector<PasswordChange> changes) {
    Start(
        [file = file_, changes = std::move(changes)](Answer&) {
            const sync::PasswordStore store(file);
            // Saves in order and stops at the first throw, so earlier changes stay stored and
            // later ones are not attempted.
            for (const PasswordChange& change : changes) store.Save(change.Kind, change.Password);
        },
        [this](const Answer& answer) {
            if (answer.Ok)
                emit Saved();
            else
                emit SaveFailed(answer.Error);
        });
}

} // namespace adrelon::app
