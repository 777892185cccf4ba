#pragma once
// The desktop program's side of the password store (sync/password_store.h): the same places
// as adrelon-sync, reached off the user interface thread. Every call starts the work on a
// worker thread and returns at once; the answer comes as a signal on this object's thread.
// Without a session bus no keyring can answer and nothing can wait, so the answer then comes
// before the call returns.

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "sync/password_store.h"

namespace adrelon::app {

// A password the user entered or changed.
struct PasswordChange {
    sync::PasswordKind Kind = sync::PasswordKind::Server;
    std::string Password;
};

class PasswordStore : public QObject {
    Q_OBJECT

public:
    explicit PasswordStore(sync::SettingsFile file, QObject* parent = nullptr);

    // Reads both passwords from their places: Loaded, or LoadFailed with the message that
    // says where a password is and what to do.
    void Load();
    // Stores the changed passwords, each where the engine puts it (the keyring when one is
    // open); Saved, or SaveFailed when one could not be stored (those before it are).
    void Save(std::vector<PasswordChange> changes);
    // A Load or Save has not answered yet.
    bool Busy() const { return pending_ > 0; }

signals:
    void Loaded(const std::string& server, const std::string& database);
    void LoadFailed(const QString& message);
    void Saved();
    void SaveFailed(const QString& message);

private:
    struct Answer {
        bool Ok = false;
        std::string Server;
        std::string Database;
        QString Error;
    };
    // Runs fill on a worker (or at once without a session bus) and hands the answer to done:
    // Ok when fill returned, else the message of what it threw.
    void Start(std::function<void(Answer&)> fill, std::function<void(const Answer&)> done);

    sync::SettingsFile file_;
    int pending_ = 0;
};

} // namespace adrelon::app
