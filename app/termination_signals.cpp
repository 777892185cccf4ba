/*
 * Turns SIGTERM and SIGINT into the Terminate signal. The handler writes the signal number as one
 * byte into a non-blocking socket pair. A QSocketNotifier on the read end drains it and emits
 * Terminate on the Qt thread.
 */
#include "app/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace adrelon::app {
namespace {

int gWriteFd = -1;

// errno is restored for the interrupted code. The write's result is ignored; a full socket drops
// the byte rather than blocking the handler.
void OnSignal(int number) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    if (gWriteFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, no handlers are installed and Terminate is never emitted.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    gWriteFd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Draining every byte means several queued signals produce a single Terminate.
        while (::read(fds_[0], buffer, sizeof buffer) > 0) {
        }
        emit Terminate();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // The write end is cleared after the default handlers are back, and before the sockets close.
    gWriteFd = -1;
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

} // namespace adrelon::app
