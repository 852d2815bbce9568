// One report request at a time per installation root. Every request of a root writes the same
// page file and reads it back, so two overlapping requests could answer with each other's
// pages. The lock is an flock on output/.tabulon.lock under the root: requests that find it
// taken wait in the kernel's queue, and the kernel drops it when a process ends, so a request
// that crashed never blocks the root.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tabulon {

// Environment variable with the longest wait for the lock, in seconds (a decimal number).
inline constexpr const char* kLockTimeoutVariable = "FLOWTALLY_LOCK_TIMEOUT";
inline constexpr std::chrono::milliseconds kDefaultLockTimeout{60000};

// The wait that the variable's value asks for: the default when it is unset or empty, nullopt
// when it is not a number of seconds from 0 to one day.
std::optional<std::chrono::milliseconds> parseLockTimeout(const char* text);

// The lock file of an installation root (an absolute native path).
std::string lockFileOf(const std::string& root);

class RequestLock {
  public:
    enum class State {
        Held,      // this process holds the lock until release() or destruction
        TimedOut,  // other requests held it for the whole wait
        Failed,    // the lock file cannot be opened or locked; see problem()
    };

    // Waits up to `timeout` for the lock on `lockFile` (created when missing).
    RequestLock(const std::string& lockFile, std::chrono::milliseconds timeout);
    ~RequestLock();

    RequestLock(const RequestLock&) = delete;
    RequestLock& operator=(const RequestLock&) = delete;

    State state() const { return state_; }
    // Why the lock failed, a sentence naming the file (Failed).
    const std::string& problem() const { return problem_; }

    // Lets the next request in; a second call does nothing.
    void release();

  private:
    int fd_ = -1;
    State state_ = State::Failed;
    std::string problem_;
};

}  // namespace tabulon
