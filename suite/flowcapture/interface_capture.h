// One interface's capture: opened with libpcap, read without blocking, the kernel's drops
// asked for with pcap_stats. When the capture fails (the interface went down or away), it
// says so, closes, and tries again every few seconds, saying when it works again: it never
// goes silent.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace flowcollect {

class InterfaceCapture {
  public:
    explicit InterfaceCapture(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    // Opens the capture; throws std::runtime_error when it cannot.
    void open();
    bool isOpen() const { return handle_ != nullptr; }
    // For poll(); -1 while closed.
    int fd() const;

    // A captured frame: the link type (pcap's DLT_), its bytes and its capture second.
    using Packet =
        std::function<void(int linkType, const std::uint8_t* data, std::size_t size, std::int64_t)>;
    // Reads at most `most` waiting packets; on a failure closes the capture and says so.
    void read(int most, const Packet& packet);

    // While closed: opens the capture again once the pause after the last try is over.
    void retry(std::int64_t steadyMs);

    // Packets the kernel dropped for want of room, over every opening.
    std::int64_t drops();

  private:
    void close(const std::string& why, std::int64_t steadyMs);

    std::string name_;
    std::unique_ptr<pcap_t, decltype(&pcap_close)> handle_{nullptr, &pcap_close};
    int linkType_ = 0;
    std::int64_t dropsBefore_ = 0;  // of the openings before this one
    std::int64_t nextTryMs_ = 0;
    std::int64_t closedSinceMs_ = 0;
    std::int64_t lastComplaintMs_ = 0;
};

}  // namespace flowcollect
