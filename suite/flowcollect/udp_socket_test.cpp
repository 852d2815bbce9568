/*
 * Checks that one receive call reads four queued datagrams from two loopback senders, in the order
 * they were sent, each with its own sender port and length. Those datagrams then go through a
 * DatagramIntake one by one, so that a short one is refused alone while the others' records are
 * kept.
 */
#include "suite/flowcollect/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <numeric>
#include <sstream>
#include <vector>

#include "suite/flowcollect/datagram_batch.h"
#include "tests/flowcollect/export_datagrams.h"

namespace flowcollect {
namespace {

using namespace flowcollect::testing;

// A sender on loopback with a port of its own.
struct Exporter {
    // Unbound, so the kernel assigns its port at the first sendto; port() is only meaningful after
    // a send.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Exporter() { close(fd); }
    int port() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }
    void send(const Bytes& datagram, const UdpSocket& to) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(
            static_cast<std::uint16_t>(std::stoi(to.bound().substr(to.bound().rfind(':') + 1))));
        ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a),
                         sizeof a),
                  static_cast<ssize_t>(datagram.size()));
    }
};

// Datagrams read in one call are each counted and decoded on their own, with their own
// sender: a bad one among good ones is refused alone, and the flows of the others are kept.
TEST(UdpSocket, ReceivesABatchOfDatagramsEachTakenOnItsOwn) {
    // Port 0 makes the kernel pick a free port, so that tests running side by side do not collide.
    UdpSocket socket(*parseListenAddress("127.0.0.1:0"));
    Exporter first, second;
    first.send(v5(2, 2, 0, 0), socket);
    // Three bytes, which is checked below as length(1).
    second.send(Bytes{0, 5, 0}, socket);  // cut short
    first.send(v5(1, 1, 0, 2), socket);
    second.send(v5(1, 1, 0, 0, 1), socket);

    DatagramBatch batch;
    std::size_t n = 0;
    pollfd watched{socket.fd(), POLLIN, 0};
    // Polls up to 100 times for 10 ms each, stopping as soon as one receive returns all four
    // datagrams.
    for (int tries = 0; tries < 100 && n < 4; ++tries) {
        poll(&watched, 1, 10);
        n = socket.receive(batch);  // loopback: all four are queued by now, or none yet
    }
    ASSERT_EQ(n, 4u);
    const std::vector<int> ports{batch.sender(0).port, batch.sender(1).port, batch.sender(2).port,
                                 batch.sender(3).port};
    // Senders alternate as they sent, so the batch keeps arrival order.
    EXPECT_EQ(ports, (std::vector<int>{first.port(), second.port(), first.port(), second.port()}));
    EXPECT_EQ(batch.sender(1).address, "127.0.0.1");
    EXPECT_EQ(batch.length(1), 3u);

    AdapterMap adapters;
    ExporterAllowList everyone;
    CollectionCounts counts;
    std::ostringstream logged;
    RateLimitedLog log(logged, "flowcollect");
    std::vector<flowstore::FlowRecord> flows;
    // Allows every exporter and collects each handed-over batch into `flows`, clearing it after
    // the copy.
    DatagramIntake intake(adapters, everyone, {.localTime = false}, {}, {}, counts, log,
                          [&](std::vector<flowstore::FlowRecord>& b) {
                              flows.insert(flows.end(), b.begin(), b.end());
                              b.clear();
                          });
    for (std::size_t i = 0; i < n; ++i)
        intake.take(batch.sender(i), batch.data(i), batch.length(i), kExportMs, 0);
    intake.finish();
    // All four datagrams are counted, the short one included; the three good ones give four
    // records between them, and the short one gives none.
    EXPECT_EQ(counts.datagrams, 4);
    EXPECT_EQ(counts.badDatagrams, 1);
    EXPECT_EQ(counts.records, 4);
    EXPECT_EQ(counts.missingRecords, 0);
    const std::int64_t packets =
        std::accumulate(flows.begin(), flows.end(), std::int64_t{0},
                        [](std::int64_t sum, const auto& f) { return sum + f.packets; });
    EXPECT_EQ(packets, 40);
    // The queue is drained, and receive returns 0 rather than blocking because the read does not
    // wait.
    EXPECT_EQ(socket.receive(batch), 0u);
}

}  // namespace
}  // namespace flowcollect
