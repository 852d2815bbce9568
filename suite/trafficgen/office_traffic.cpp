/*
 * Builds office-network flows from a fixed table of services, Zipf-weighted workstations, nine
 * internal servers, a backup host and Zipf-weighted internet hosts, all made once in State's
 * constructor from the profile. next() picks a service, then a workstation, then a destination by
 * the service's target, and sizes the flow from a log-normal draw; it takes the start time from
 * nextStart(). nextStart() hands out start times hour by hour: each hour has a precomputed quota
 * whose times are drawn and sorted before any is returned, so flows come in start order. Every
 * draw comes from one generator seeded by the profile, so the order of draws fixes the flows.
 */
#include "suite/trafficgen/office_traffic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "suite/flow/protocol_names.h"
#include "suite/flow/service_names.h"

namespace flowstore {
namespace {

// The adapter field is read only for workstations; servers, the backup host and internet hosts all
// get 0.
struct Host {
    std::uint32_t address;
    std::string name;  // empty for hosts without a DNS name
    int adapter;       // index into kAdapters, for internal hosts
};

constexpr std::array<const char*, 2> kAdapters = {"eth0", "eth1"};

// Where a service's flows go: a weighted internet host, the internal server that serverFor() maps
// its port to, or, for Backup, from the backup host to one of servers 2 to 5.
enum class Target { Internet, Servers, Backup };

// One kind of conversation: how often it happens, where it goes and how big
// it is (log-normal bytes with the given median and spread).
struct Service {
    int protocol, port;
    double weight;
    Target target;
    // The drawn bytes divided by bytesPerPacket give the packet count; for example, 24000 bytes at
    // 900 gives round(26.7) = 27 packets.
    double medianBytes, spread, bytesPerPacket;
};

// Weights are relative, not percentages: servicePick draws an entry with probability weight over
// their sum of 94.8, so port 443 makes about 38 / 94.8 ≈ 40% of flows.
constexpr std::array<Service, 16> kServices{{
    {kTcp, 443, 38, Target::Internet, 24000, 1.6, 900},
    {kTcp, 80, 8, Target::Internet, 9000, 1.5, 800},
    {kUdp, 53, 22, Target::Servers, 180, 0.4, 90},
    {kUdp, 123, 3, Target::Servers, 152, 0.1, 76},
    {kTcp, 445, 6, Target::Servers, 60000, 2.0, 1200},
    {kTcp, 993, 4, Target::Servers, 12000, 1.2, 700},
    {kTcp, 25, 2, Target::Servers, 30000, 1.3, 1000},
    {kTcp, 389, 3, Target::Servers, 2500, 0.8, 300},
    {kTcp, 22, 1.5, Target::Servers, 40000, 2.2, 600},
    {kTcp, 3389, 1, Target::Servers, 400000, 1.4, 700},
    {kTcp, 5432, 1.5, Target::Servers, 20000, 1.6, 800},
    {kTcp, 9100, 0.5, Target::Servers, 250000, 1.0, 1400},
    {kTcp, 8443, 1.5, Target::Internet, 15000, 1.5, 900},
    {kUdp, 1194, 0.5, Target::Internet, 300000, 1.5, 1100},
    {kIcmp, 0, 2, Target::Internet, 84, 0.5, 84},
    {kTcp, 873, 0.3, Target::Backup, 40e6, 1.0, 1400},
}};

// Relative activity per hour of a working day, and per day of the week (Monday first).
constexpr std::array<double, 24> kHourly = {0.5, 0.4, 0.3, 0.3, 0.3, 0.4, 1, 3, 8,   10, 10,  9,
                                            6,   8,   10,  9,   8,   6,   3, 2, 1.5, 1,  0.8, 0.6};
constexpr std::array<double, 7> kWeekly = {1, 1, 1, 1, 0.9, 0.25, 0.2};

// Day of the week of a time in seconds since 1970, with Monday as 0, as kWeekly is indexed.
int weekday(std::int64_t seconds) {
    // Rounds down, not toward zero, before 1970: -1 s gives (-1 - 86399) / 86400 = -1, the day
    // before day 0.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    // The +7 lifts a negative remainder; for day -1, (-1 + 7 + 3) % 7 = 2, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

// Kept out of the header behind state_; holds the hosts, the pickers and the progress through the
// hours.
struct OfficeTraffic::State {
    std::mt19937_64 random;
    TrafficProfile profile;
    std::vector<Host> workstations, servers, internet;
    Host backup;
    std::discrete_distribution<int> workstationPick, internetPick, servicePick;
    std::vector<std::int64_t> slotEnds;  // running flow count at the end of each hour
    // Index of the next hour to fill; produced holds the running count at the end of the hour
    // before it.
    std::size_t slot = 0;
    std::int64_t produced = 0;
    std::vector<std::int64_t> pendingStarts;  // this hour's start times, latest first
    std::vector<double> workstationLoad;      // byte multiplier: heavy hitters move more

    explicit State(const TrafficProfile& p) : random(p.seed), profile(p) {
        std::vector<double> weights;
        for (int i = 0; i < p.workstations; ++i) {
            const int adapter = i % 5 == 4 ? 1 : 0;  // one in five sits in the lab behind eth1
            const std::uint32_t address = ipv4(10, adapter + 1, i / 250, i % 250 + 2);
            // One in twelve has no DNS name and shows as its address.
            std::string name = i % 12 == 11 ? ""
                                            : formatName(adapter ? "lab-%03d.office.example"
                                                                 : "ws-%03d.office.example",
                                                         i + 1);
            workstations.push_back({address, std::move(name), adapter});
            // Workstation 0 is picked about 2^0.9 ≈ 1.87 times as often as workstation 1.
            weights.push_back(1.0 / std::pow(i + 1, 0.9));  // Zipf-like: a few hosts dominate
            // The three most often picked workstations also move twelve times the bytes per flow.
            workstationLoad.push_back(i < 3 ? 12.0 : 1.0);
        }
        workstationPick = {weights.begin(), weights.end()};

        const char* serverNames[] = {"dns1", "dns2",  "files", "mail", "ldap",
                                     "db",   "print", "git",   "rdp"};
        for (int i = 0; i < 9; ++i)
            servers.push_back(
                {ipv4(10, 0, 0, 10 + i), std::string(serverNames[i]) + ".office.example", 0});
        backup = {ipv4(10, 0, 9, 5), "backup.office.example", 0};

        weights.clear();
        for (int i = 0; i < p.internetHosts; ++i) {
            const std::uint32_t address =
                ipv4(23 + i % 170, (i * 37) % 256, (i * 91) % 256, i % 250 + 1);
            std::string name = i % 7 == 6   ? ""
                               : i % 3 == 0 ? formatName("cdn-%d.edge.example.net", i)
                                            : formatName("www.site%d.example.com", i);
            internet.push_back({address, std::move(name), 0});
            weights.push_back(1.0 / std::pow(i + 1, 1.1));
        }
        internetPick = {weights.begin(), weights.end()};

        weights.clear();
        for (const Service& s : kServices)
            weights.push_back(s.weight);
        servicePick = {weights.begin(), weights.end()};

        // Each hour gets its share of the flows by its weight, rounded so that
        // the shares add up to the total.
        weights.clear();
        double sum = 0;
        for (int day = 0; day < p.days; ++day)
            for (int hour = 0; hour < 24; ++hour) {
                // There is one slot per hour of each day, in time order. The weekday is taken at
                // each day's start, and hours count from profile.start, not from midnight.
                weights.push_back(kWeekly[weekday(p.start + day * 86400)] * kHourly[hour]);
                sum += weights.back();
            }
        // At least one flow per round, so that next() always finds one.
        const double records = static_cast<double>(std::max<std::int64_t>(p.records, 1));
        double running = 0;
        for (double w : weights) {
            running += w;
            // Rounding the running total, not each share, means the ends never fall. The last end
            // is exactly records, because running ends equal to sum. For example, records 100 with
            // slot weights 1 and 3 gives ends 25 and 100.
            slotEnds.push_back(std::llround(records * running / sum));
        }
    }

    // Returns the earliest unreturned start of the current hour, filling the next hour when it
    // runs out. After the last hour it starts again at the first, so flows beyond records repeat
    // the days. A slot whose quota rounded to 0 is passed over by the loop.
    std::int64_t nextStart() {
        while (pendingStarts.empty()) {
            if (slot == slotEnds.size()) {
                slot = 0;
                produced = 0;
            }
            // With ends 25 and 100, slot 0 gets 25 flows and slot 1 gets 75.
            const std::int64_t count = slotEnds[slot] - produced;
            const std::int64_t hour = profile.start + static_cast<std::int64_t>(slot) * 3600;
            for (std::int64_t i = 0; i < count; ++i)
                pendingStarts.push_back(hour + static_cast<std::int64_t>(random() % 3600));
            // Sorted latest first so pop_back returns the earliest; all of an hour's times lie
            // before the next hour's, which keeps the whole sequence in start order.
            std::sort(pendingStarts.begin(), pendingStarts.end(), std::greater<>());
            produced = slotEnds[slot++];
        }
        const std::int64_t start = pendingStarts.back();
        pendingStarts.pop_back();
        return start;
    }

    // Maps a Servers service's port to an index into servers, in serverNames order. DNS and NTP
    // split at random between dns1 and dns2, 993 and 25 go to mail, and the only other port, 3389,
    // falls to rdp.
    const Host& serverFor(const Service& s) {
        switch (s.port) {
            case 53:
            case 123:
                return servers[random() % 2];
            case 445:
                return servers[2];
            case 993:
            case 25:
                return servers[3];
            case 389:
                return servers[4];
            case 5432:
                return servers[5];
            case 9100:
                return servers[6];
            case 22:
                return servers[7];
            default:
                return servers[8];
        }
    }
};

OfficeTraffic::OfficeTraffic(const TrafficProfile& profile)
    : state_(std::make_unique<State>(profile)) {}

OfficeTraffic::~OfficeTraffic() = default;

// Nameless workstations and internet hosts are skipped; the backup host is in no list, so it is
// added on its own.
std::vector<NamedHost> OfficeTraffic::namedHosts() const {
    std::vector<NamedHost> named;
    for (const auto* hosts : {&state_->workstations, &state_->servers, &state_->internet})
        for (const Host& h : *hosts)
            if (!h.name.empty())
                named.push_back({h.address, h.name});
    named.push_back({state_->backup.address, state_->backup.name});
    return named;
}

// Draws run in this order: service, workstation, destination, start time, bytes, duration.
// Changing the order changes every flow a seed gives.
FlowRecord OfficeTraffic::next() {
    State& s = *state_;
    const Service& service = kServices[static_cast<std::size_t>(s.servicePick(s.random))];
    const int workstation = s.workstationPick(s.random);
    const Host* source = &s.workstations[static_cast<std::size_t>(workstation)];
    const Host* destination = nullptr;
    double load = s.workstationLoad[static_cast<std::size_t>(workstation)];
    switch (service.target) {
        case Target::Internet:
            destination = &s.internet[static_cast<std::size_t>(s.internetPick(s.random))];
            break;
        case Target::Servers:
            destination = &s.serverFor(service);
            break;
        case Target::Backup:
            // The backup server pulls from the file and database servers.
            source = &s.backup;
            destination = &s.servers[2 + s.random() % 4];
            // The backup host's flows skip the heavy-hitter multiplier of the drawn workstation.
            load = 1.0;
            break;
    }

    FlowRecord r;
    r.startTime = s.nextStart();
    // With mu = log(medianBytes), the distribution's median is medianBytes, and spread is its
    // sigma.
    std::lognormal_distribution<double> size(std::log(service.medianBytes), service.spread);
    // The result is never below 40 bytes: for example, an ICMP draw of 30 becomes 40.
    r.bytes = std::max<std::int64_t>(40, std::llround(size(s.random) * load));
    r.packets = std::max<std::int64_t>(1, std::llround(r.bytes / service.bytesPerPacket));
    // Adds one second per 50 packets plus 0 to 4 s, so endTime is never before startTime.
    r.endTime = r.startTime + r.packets / 50 + static_cast<std::int64_t>(s.random() % 5);
    // The backup host's flows always report eth0.
    r.adapter = kAdapters[static_cast<std::size_t>(source == &s.backup ? 0 : source->adapter)];
    r.sourceAddress = source->address;
    r.sourceHost = source->name;
    r.destinationAddress = destination->address;
    r.destinationHost = destination->name;
    r.protocol = service.protocol;
    r.destinationPort = service.port;
    r.service = serviceName(service.protocol, service.port);
    return r;
}

}  // namespace flowstore
