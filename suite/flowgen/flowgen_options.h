// What flowgen is asked to make: how much traffic, from when, and where it goes (a store, a
// CSV file or a capture).
#pragma once

#include <cstdint>
#include <string>

#include "suite/trafficgen/traffic_generator.h"

namespace flowgen {

inline constexpr const char* kUsage =
    "usage: flowgen [options] STORE\n"
    "       flowgen [options] --pcap CAPTURE\n"
    "Adds generated traffic to the flow store STORE (created when missing),\n"
    "or writes it as the packets of a pcap capture that flowimport makes the same flows of.\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n"
    "  --profile NAME  office (default): a few hundred named hosts with a daily rhythm;\n"
    "                  internet: a site's Internet link, about 280 short flows a second\n"
    "                  from 4000 clients to 50 servers and 100000 outside hosts\n"
    "  --records N     number of flows (default 100000)\n"
    "  --days N        days of office traffic (default 7)\n"
    "  --start STAMP   first day, YYYYMMDDHHNNSS (default: N days before today; internet:\n"
    "                  yesterday)\n"
    "  --seed N        random seed (default 1)\n"
    "  --csv           write CSV for flowimport to STORE instead\n"
    "  --pcap CAPTURE  write a capture (headers-only packets; no adapters or host names,\n"
    "                  times in the local zone)\n"
    "  --hosts-file F  also write the generated hosts' names to F (hosts format), for\n"
    "                  flowimport --hosts\n";

struct Options {
    flowstore::TrafficProfile profile;
    bool startGiven = false;
    bool daysGiven = false;
    bool csv = false;
    bool pcap = false;
    std::string target;
    std::string hostsFile;
    bool help = false;
};

// Reads the command line; without --start the traffic ends at `today` (store seconds of
// today's midnight). Throws commandline::UsageError for one it cannot take.
Options parseOptions(int argc, const char* const* argv, std::int64_t today);

}  // namespace flowgen
