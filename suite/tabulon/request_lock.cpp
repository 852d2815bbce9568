#include "suite/tabulon/request_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tabulon {

namespace {

using Clock = std::chrono::steady_clock;

extern "C" void interruptWait(int) {}

// Interrupts a blocking call of this thread every `period` until destroyed: a blocked flock
// returns EINTR, so the waiter can look at the clock. A tick that comes just before the call
// blocks is followed by the next one, so no wait is lost.
class WakeUpTicks {
  public:
    explicit WakeUpTicks(std::chrono::microseconds period) {
        struct sigaction action {};
        action.sa_handler = interruptWait;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the blocked call must return
        sigaction(SIGALRM, &action, &previousAction_);
        itimerval ticks{};
        ticks.it_value.tv_sec = ticks.it_interval.tv_sec = period.count() / 1000000;
        ticks.it_value.tv_usec = ticks.it_interval.tv_usec = period.count() % 1000000;
        setitimer(ITIMER_REAL, &ticks, &previousTimer_);
    }
    ~WakeUpTicks() {
        setitimer(ITIMER_REAL, &previousTimer_, nullptr);
        sigaction(SIGALRM, &previousAction_, nullptr);
    }
    WakeUpTicks(const WakeUpTicks&) = delete;
    WakeUpTicks& operator=(const WakeUpTicks&) = delete;

  private:
    struct sigaction previousAction_ {};
    itimerval previousTimer_{};
};

// 0 once the lock is held; EWOULDBLOCK when others held it for the whole wait; else the
// error of flock.
int waitForLock(int fd, std::chrono::milliseconds timeout) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    if (errno != EWOULDBLOCK || timeout.count() <= 0)
        return errno;
    const Clock::time_point deadline = Clock::now() + timeout;
    WakeUpTicks ticks(std::min<std::chrono::microseconds>(timeout, std::chrono::milliseconds(20)));
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
        if (Clock::now() >= deadline)
            return EWOULDBLOCK;
    }
}

}  // namespace

std::optional<std::chrono::milliseconds> parseLockTimeout(const char* text) {
    if (text == nullptr || *text == '\0')
        return kDefaultLockTimeout;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 86400) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::string lockFileOf(const std::string& root) {
    return (std::filesystem::path(root) / "output" / ".tabulon.lock").string();
}

RequestLock::RequestLock(const std::string& lockFile, std::chrono::milliseconds timeout) {
    // Read-only: flock needs no more, so a lock file that another user made (root running
    // the runner by hand) does not lock the web server's user out.
    fd_ = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        problem_ =
            "The request lock " + lockFile + " cannot be opened: " + std::strerror(errno) + ".";
        return;
    }
    const int error = waitForLock(fd_, timeout);
    if (error == 0) {
        state_ = State::Held;
        return;
    }
    if (error == EWOULDBLOCK) {
        state_ = State::TimedOut;
    } else {
        problem_ =
            "The request lock " + lockFile + " cannot be taken: " + std::strerror(error) + ".";
    }
    ::close(fd_);
    fd_ = -1;
}

RequestLock::~RequestLock() {
    release();
}

void RequestLock::release() {
    if (fd_ >= 0) {
        // Closing the only descriptor of the open file drops the lock.
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tabulon
