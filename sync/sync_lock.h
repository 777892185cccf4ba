#pragma once
// The lock that keeps two synchronisation runs on one settings file apart, whichever program
// starts them (the desktop program or adrelon-sync): an flock on "<settings file>.sync.lock"
// beside the settings file, held for the whole run, with the holder's process id written
// inside so that the one refused can say who holds it.

#include <string>
#include <sys/types.h>

namespace adrelon::sync {

// The lock file of a settings file: settingsFileName + ".sync.lock".
std::string SyncLockFileName(const std::string& settingsFileName);

class SyncLock {
public:
    // Opens (makes 0600 if missing) the lock file of settingsFileName without locking it.
    // Throws EFileError when it cannot be opened.
    explicit SyncLock(const std::string& settingsFileName);
    // Releases the lock if held.
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    // Takes the lock without waiting and writes this process's id into the file; false when
    // another holder (another process, or another SyncLock of this one) has it.
    bool TryLock();
    // Whether another holder has the lock now; takes nothing and writes nothing.
    bool HeldElsewhere() const;
    // Releases the lock; the file stays (removing it would let two holders lock different files).
    void Unlock();
    bool Locked() const { return locked_; }

    // The process id written by the holder; 0 when the file holds none.
    pid_t HolderPid() const;
    // "process 1234" or "another process", for messages.
    std::string HolderText() const;

    const std::string& FileName() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool locked_ = false;
};

} // namespace adrelon::sync
