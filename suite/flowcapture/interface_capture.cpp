/*
 * Opens a libpcap capture on one interface, reads it without blocking, and reopens it after it
 * fails. open builds the handle in a local unique_ptr and moves it into handle_ only after every
 * step has succeeded, so a throw leaves the object closed. When read meets a pcap error it calls
 * close, which folds the current drop count into dropsBefore_ and schedules the first retry.
 * retry, given steady milliseconds, reopens once nextTryMs_ has passed, and drops adds the live
 * handle's pcap_stats to the earlier openings.
 */
#include "suite/flowcapture/interface_capture.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace flowcollect {
namespace {

// Enough of each packet for the IP and transport headers behind any link layer.
constexpr int kSnapLength = 256;
// The pause between reopening tries: close and every retry schedule the next try this far ahead.
constexpr std::int64_t kRetryMs = 5000;
// While an interface stays away, the log says so again this often.
constexpr std::int64_t kComplaintMs = 60000;

// Monotonic, so a wall clock jump cannot move the retry or complaint times.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void InterfaceCapture::open() {
    char error[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<pcap_t, decltype(&pcap_close)> handle(pcap_create(name_.c_str(), error),
                                                          &pcap_close);
    if (!handle)
        throw std::runtime_error(name_ + ": " + error);
    pcap_t* p = handle.get();
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_promisc(p, 0);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, 16 << 20);
    // Only a negative result is an error; a positive warning still leaves the capture active.
    if (pcap_activate(p) < 0)
        throw std::runtime_error(name_ + ": cannot capture: " + pcap_geterr(p));
    // Without this, pcap_next_ex in read would wait for traffic instead of returning 0 when
    // nothing is waiting.
    if (pcap_setnonblock(p, 1, error) != 0)
        throw std::runtime_error(name_ + ": " + error);
    linkType_ = pcap_datalink(p);
    handle_ = std::move(handle);
}

int InterfaceCapture::fd() const {
    return handle_ ? pcap_get_selectable_fd(handle_.get()) : -1;
}

void InterfaceCapture::read(int most, const Packet& packet) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    // handle_ is checked on each turn because close resets it partway through the loop.
    for (int i = 0; handle_ && i < most; ++i) {
        const int rc = pcap_next_ex(handle_.get(), &header, &data);
        if (rc == 1)
            packet(linkType_, data, header->caplen, header->ts.tv_sec);
        else if (rc < 0)
            close(pcap_geterr(handle_.get()), steadyMs());
        else
            break;
    }
}

void InterfaceCapture::close(const std::string& why, std::int64_t now) {
    // This must be read before the reset, or this opening's drops would be lost from the total.
    dropsBefore_ = drops();
    handle_.reset();
    std::cerr << "flowcapture: " << name_ << ": capture stopped: " << why << "; trying again every "
              << kRetryMs / 1000 << " s\n";
    nextTryMs_ = now + kRetryMs;
    // Setting lastComplaintMs_ here delays the first "still not capturing" line by a full minute
    // after the stop message.
    closedSinceMs_ = lastComplaintMs_ = now;
}

void InterfaceCapture::retry(std::int64_t now) {
    if (handle_ || now < nextTryMs_)
        return;
    // The next try is scheduled before this one, so a failing open also waits kRetryMs before the
    // next attempt.
    nextTryMs_ = now + kRetryMs;
    try {
        open();
        std::cerr << "flowcapture: capturing on " << name_ << " again\n";
    } catch (const std::exception& e) {
        // Closed at 0 ms, the tries at 5000, 10000 and so on stay quiet until the one at 60000,
        // which logs "after 60 s"; the next log comes at 120000.
        if (now - lastComplaintMs_ >= kComplaintMs) {
            lastComplaintMs_ = now;
            std::cerr << "flowcapture: " << name_ << ": still not capturing after "
                      << (now - closedSinceMs_) / 1000 << " s: " << e.what() << "\n";
        }
    }
}

std::int64_t InterfaceCapture::drops() {
    pcap_stat stats{};
    if (!handle_ || pcap_stats(handle_.get(), &stats) != 0)
        return dropsBefore_;
    return dropsBefore_ + stats.ps_drop;
}

}  // namespace flowcollect
