#!/usr/bin/env python3
"""Writes a large Windows configuration (CR LF line ends) for the benchmarks.

usage: make_config.py PATH SIZE_MB [MARKER]
The file is made of INI sections with indented keys; MARKER, when given, is put on a line of
its own near the end, so a search for it crosses almost the whole text.
"""
import sys

path, size_mb = sys.argv[1], int(sys.argv[2])
marker = sys.argv[3] if len(sys.argv) > 3 else None
target = size_mb * 1024 * 1024

block_lines = []
for section in range(64):
    block_lines.append(f"[section_{section:04d}]")
    for key in range(31):
        block_lines.append(f"    key_{key:03d} = value {section * 31 + key:08d} ; note\tend")
    block_lines.append("")
block = ("\r\n".join(block_lines) + "\r\n").encode()

with open(path, "wb") as out:
    out.write(b"# generated configuration\r\n")
    written = 0
    while written + len(block) < target:
        out.write(block)
        written += len(block)
    if marker:
        out.write(marker.encode() + b"\r\n")
    out.write(b"[tail]\r\nlast=1\r\n")
