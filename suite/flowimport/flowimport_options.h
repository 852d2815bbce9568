// What flowimport is asked to do: the store, the files and how captures become flows.
#pragma once

#include <string>
#include <vector>

#include "suite/importers/pcap_flow_reader.h"

namespace flowimport {

inline constexpr const char* kUsage =
    "usage: flowimport [options] STORE [FILE...]\n"
    "Loads flows from CSV files and pcap/pcapng captures into the flow store STORE\n"
    "(created when missing). A FILE of - reads CSV from standard input. Without files,\n"
    "only creates STORE, or converts a store of an older layout to the current one.\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n"
    "  --adapter NAME  adapter of the flows in captures (default eth0)\n"
    "  --timeout SECS  idle time that ends a flow in captures (default 60)\n"
    "  --utc           capture times as UTC (default: local wall clock)\n"
    "  --hosts FILE    names for unnamed addresses, in hosts(5) format\n"
    "  --bulk          accepted for older scripts; loads of any size need nothing special\n";

struct Options {
    flowstore::PcapImportOptions capture;
    std::string hostsFile;
    std::string store;
    std::vector<std::string> files;
    bool help = false;
};

// Reads the command line. Throws commandline::UsageError for one it cannot take.
Options parseOptions(int argc, const char* const* argv);

}  // namespace flowimport
