/*
 * Blocks SIGTERM, SIGINT and SIGUSR1 in the calling thread and reads them from a non-blocking
 * signalfd, mapping SIGUSR1 to Report and the other two to Stop.
 */
#include "suite/collector/control_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace flowcollect {

ControlSignals::ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    // Blocking must come before signalfd; otherwise a signal takes its default action instead of
    // queueing for the descriptor.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error(std::string("cannot watch signals: ") + std::strerror(errno));
}

ControlSignals::~ControlSignals() {
    close(fd_);
}

Control ControlSignals::read() {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return Control::None;
    return info.ssi_signo == SIGUSR1 ? Control::Report : Control::Stop;
}

}  // namespace flowcollect
