#!/usr/bin/env python3
"""Writes the small capture that the collector tests replay through softflowd.

Conversations between named office hosts and a few outside ones, each short
(well under every flow timeout), with packets at mid-second so that exporters'
millisecond clocks and the capture's seconds agree on every start second.

office-ipv4.pcap and office-dual.pcap (--ipv6) are these captures at the default base. The
collector test writes fresh ones at its start, a few minutes before its clock, so that the
exporters' clocks and the collector's time window see live traffic.

usage: make_capture.py OUT.pcap [--ipv6] [--base SECONDS]
"""
import struct
import sys

ETH_SRC = bytes.fromhex("020000000001")
ETH_DST = bytes.fromhex("020000000002")
BASE = 1796040000  # 2026-11-30 12:00:00 UTC, unless --base says otherwise


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ip4(a):
    return bytes(int(x) for x in a.split("."))


def ipv4(src, dst, proto, payload, ident=1, frag=0):
    total = 20 + len(payload)
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, ident, frag, 64, proto, 0, ip4(src), ip4(dst))
    hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
    return bytes.fromhex("0800"), hdr + payload


def ipv6(src, dst, proto, payload):
    import ipaddress
    hdr = struct.pack("!IHBB16s16s", 6 << 28, len(payload), proto, 64,
                      ipaddress.IPv6Address(src).packed, ipaddress.IPv6Address(dst).packed)
    return bytes.fromhex("86dd"), hdr + payload


def tcp(sport, dport, flags, data=b"", seq=1, ack=0):
    return struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0) + data


def udp(sport, dport, data):
    return struct.pack("!HHHH", sport, dport, 8 + len(data), 0) + data


def icmp_echo(reply, ident, data):
    return struct.pack("!BBHHH", 0 if reply else 8, 0, 0, ident, 1) + data


packets = []  # (time, ethertype, ip packet)


def add(t, frame):
    packets.append((t, frame[0], frame[1]))


def tcp_session(t, ip, c, s, cport, sport, requests, reply_size, v6=False):
    """A whole TCP connection: handshake, request and reply segments, close."""
    mk = ipv6 if v6 else ipv4
    SYN, ACK, PSH, FIN = 2, 16, 8, 1
    add(t, mk(c, s, 6, tcp(cport, sport, SYN)))
    add(t + 0.01, mk(s, c, 6, tcp(sport, cport, SYN | ACK)))
    add(t + 0.02, mk(c, s, 6, tcp(cport, sport, ACK)))
    dt = 0.03
    for size in requests:
        add(t + dt, mk(c, s, 6, tcp(cport, sport, PSH | ACK, b"q" * size)))
        add(t + dt + 0.01, mk(s, c, 6, tcp(sport, cport, PSH | ACK, b"r" * reply_size)))
        dt += 0.02
    add(t + dt, mk(c, s, 6, tcp(cport, sport, FIN | ACK)))
    add(t + dt + 0.01, mk(s, c, 6, tcp(sport, cport, FIN | ACK)))
    add(t + dt + 0.02, mk(c, s, 6, tcp(cport, sport, ACK)))


def main():
    out = sys.argv[1]
    with_v6 = "--ipv6" in sys.argv[2:]
    base = BASE
    if "--base" in sys.argv[2:]:
        base = int(sys.argv[sys.argv.index("--base") + 1])
    t = base + 0.25
    tcp_session(t, 4, "10.1.0.7", "93.184.216.34", 40001, 443, [300, 200], 1400)
    tcp_session(t + 2, 4, "10.1.0.8", "93.184.216.34", 40002, 443, [500], 900)
    tcp_session(t + 3, 4, "10.1.0.7", "10.1.0.20", 40003, 22, [100, 100, 100], 80)
    tcp_session(t + 5, 4, "10.1.0.9", "10.1.0.20", 40004, 8080, [50], 5000 % 1400)
    # DNS: query and answer, two lookups from two clients.
    add(t + 6, ipv4("10.1.0.7", "10.1.0.53", 17, udp(50001, 53, b"d" * 30)))
    add(t + 6.01, ipv4("10.1.0.53", "10.1.0.7", 17, udp(53, 50001, b"a" * 90)))
    add(t + 7, ipv4("10.1.0.8", "10.1.0.53", 17, udp(50002, 53, b"d" * 34)))
    add(t + 7.01, ipv4("10.1.0.53", "10.1.0.8", 17, udp(53, 50002, b"a" * 120)))
    # Syslog to the log host, one way.
    for i in range(4):
        add(t + 8 + i, ipv4("10.1.0.20", "10.1.0.30", 17, udp(514, 514, b"s" * (100 + 10 * i))))
    # Ping.
    for i in range(3):
        add(t + 12 + i, ipv4("10.1.0.9", "10.1.0.1", 1, icmp_echo(False, 7, b"p" * 56)))
        add(t + 12.01 + i, ipv4("10.1.0.1", "10.1.0.9", 1, icmp_echo(True, 7, b"p" * 56)))
    if with_v6:
        tcp_session(t + 16, 6, "2001:db8::7", "2001:db8:1::80", 40010, 443, [200], 1200, v6=True)
        add(t + 18, ipv6("2001:db8::8", "2001:db8::35", 17, udp(50010, 53, b"d" * 40)))
        add(t + 18.01, ipv6("2001:db8::35", "2001:db8::8", 17, udp(53, 50010, b"a" * 100)))
    packets.sort(key=lambda p: p[0])
    with open(out, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for when, ethertype, ip in packets:
            frame = ETH_DST + ETH_SRC + ethertype + ip
            sec = int(when)
            usec = int(round((when - sec) * 1e6))
            f.write(struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame)


if __name__ == "__main__":
    main()
