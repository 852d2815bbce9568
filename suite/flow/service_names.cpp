/*
 * Looks up a built-in table of well-known ports, each entry naming the port and whether the name
 * holds for TCP, UDP or both. serviceName scans the table for the first entry matching port and
 * protocol, and isServicePort builds on it to decide whether a port is a server port.
 */
#include "suite/flow/service_names.h"

#include <array>

#include "suite/flow/protocol_names.h"

namespace flowstore {
namespace {

struct ServiceEntry {
    int port;
    bool tcp, udp;
    const char* name;
};

constexpr std::array<ServiceEntry, 35> kServices{{
    {20, true, false, "ftp-data"},
    {21, true, false, "ftp"},
    {22, true, false, "ssh"},
    {23, true, false, "telnet"},
    {25, true, false, "smtp"},
    {53, true, true, "domain"},
    {67, false, true, "bootps"},
    {68, false, true, "bootpc"},
    {69, false, true, "tftp"},
    {80, true, false, "http"},
    {88, true, true, "kerberos"},
    {110, true, false, "pop3"},
    {123, false, true, "ntp"},
    {137, false, true, "netbios-ns"},
    {139, true, false, "netbios-ssn"},
    {143, true, false, "imap"},
    {161, false, true, "snmp"},
    {389, true, false, "ldap"},
    {443, true, true, "https"},
    {445, true, false, "microsoft-ds"},
    {465, true, false, "submissions"},
    {514, false, true, "syslog"},
    {587, true, false, "submission"},
    {636, true, false, "ldaps"},
    {873, true, false, "rsync"},
    {993, true, false, "imaps"},
    {995, true, false, "pop3s"},
    {1194, true, true, "openvpn"},
    {1433, true, false, "ms-sql-s"},
    {3306, true, false, "mysql"},
    {3389, true, false, "ms-wbt-server"},
    {5060, true, true, "sip"},
    {5432, true, false, "postgresql"},
    {8080, true, false, "http-alt"},
    {9100, true, false, "jetdirect"},
}};

}  // namespace

// Only TCP and UDP can match, so for any other protocol, such as icmp, the result is empty.
std::string serviceName(int protocol, int port) {
    for (const ServiceEntry& e : kServices)
        if (e.port == port && ((protocol == kTcp && e.tcp) || (protocol == kUdp && e.udp)))
            return e.name;
    return {};
}

bool isServicePort(int protocol, int port) {
    // Ports 1 to 1023 count even when unnamed; a higher port counts only if it is named, so tcp
    // 8080 does but tcp 8081 does not.
    return (port > 0 && port < 1024) || !serviceName(protocol, port).empty();
}

}  // namespace flowstore
