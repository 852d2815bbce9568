// The signals a collecting program obeys, as a file descriptor to poll:
// SIGTERM and SIGINT end it (after storing what it holds), SIGUSR1 asks for
// its counts. Blocked in every thread, so none of them interrupts a write.
#pragma once

namespace flowcollect {

enum class Control { None, Stop, Report };

class ControlSignals {
  public:
    // Call before starting any thread, so that the threads inherit the mask.
    ControlSignals();
    ~ControlSignals();
    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    int fd() const { return fd_; }
    // Reads one pending signal; None when none is pending.
    Control read();

  private:
    int fd_ = -1;
};

}  // namespace flowcollect
