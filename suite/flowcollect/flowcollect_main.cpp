// flowcollect: receives NetFlow v5, v9 and IPFIX over UDP and stores the flows
// in a flow store, in batches, until SIGTERM or SIGINT.
#include <malloc.h>

#include <iostream>
#include <string>

#include "suite/collector/collector_command_line.h"
#include "suite/flowcollect/datagram_loop.h"

namespace {

using namespace flowcollect;

constexpr const char* kUsage =
    "usage: flowcollect [options] STORE\n"
    "Receives NetFlow v5, NetFlow v9 and IPFIX over UDP and stores the flows in the flow\n"
    "store STORE (created when missing) until SIGTERM or SIGINT; SIGUSR1 prints the counts.\n"
    "  --listen ADDR:PORT   where to receive (default 127.0.0.1:2055; [::]:2055 for IPv6)\n"
    "  --exporter ADDR[/PREFIX]\n"
    "                       take datagrams only from these exporters (repeatable;\n"
    "                       default: from every sender)\n"
    "  --adapter EXPORTER[/IFINDEX]=NAME\n"
    "                       adapter name of an exporter's interface (repeatable);\n"
    "                       default EXPORTER/IFINDEX\n"
    "  --timeout SECS       records of one conversation at most this far apart are one\n"
    "                       flow (default 60)\n"
    "  --utc                store times as UTC (default: local wall clock)\n"
    "  --hosts FILE         names for unnamed addresses, in hosts(5) format\n"
    "  --resolve            also name hosts by reverse lookup (cached, in the background)\n"
    "  --keep-days N        delete flows that started more than N days ago\n"
    "  --memory-limit MIB   memory to stay within (default 512, at least 256)\n"
    "  --journal FILE       where flows go that the store cannot take (default\n"
    "                       STORE.journal for a store file, none for a server)\n"
    "  --metrics FILE       the counts in the Prometheus text format, every 5 s\n";

CollectOptions parseOptions(int argc, char** argv) {
    CollectOptions o;
    o.listen = *parseListenAddress("127.0.0.1:2055");
    CollectorCommandLine line("flowcollect", kUsage, argc, argv);
    line.parse(o, [&](const std::string& arg) {
        if (arg == "--listen") {
            const std::string text = line.value();
            const auto listen = parseListenAddress(text);
            if (!listen)
                line.fail("bad --listen " + text + " (ADDR:PORT)");
            o.listen = *listen;
        } else if (arg == "--exporter") {
            const std::string spec = line.value();
            if (!o.exporters.add(spec))
                line.fail("bad --exporter " + spec + " (ADDR[/PREFIX])");
        } else if (arg == "--adapter") {
            const std::string spec = line.value();
            if (!o.adapters.add(spec))
                line.fail("bad --adapter " + spec + " (EXPORTER[/IFINDEX]=NAME)");
        } else {
            return false;
        }
        return true;
    });
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Flows come and go by the hundred thousand a second: memory they let go is kept for the
    // next ones instead of returned and faulted in again, page by page. What is held at most
    // is bounded by --memory-limit all the same. Large blocks (the pairing's table, tens of
    // megabytes) come from the heap too: glibc refuses an mmap threshold past 32 MiB, and an
    // mmapped block is returned when freed.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    const CollectOptions o = parseOptions(argc, argv);
    try {
        return collect(o);
    } catch (const std::exception& e) {
        std::cerr << "flowcollect: " << e.what() << "\n";
        return 1;
    }
}
