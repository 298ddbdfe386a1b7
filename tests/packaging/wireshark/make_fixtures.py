#!/usr/bin/env python3
"""Writes the capture fixtures of the Wireshark plugin tests:
zeq_frames.pcap (Ethernet, EtherType 0x8938: well-formed requests, replies
and a beacon, then malformed frames) and log_records.pcap (link type USER0,
as kestrum-logdump --pcap writes it, with one cut record).

    tests/packaging/wireshark/make_fixtures.py   # rewrites both files here
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = bytes.fromhex("020000000A01")
CHIP = bytes.fromhex("020000000B02")
BROADCAST = b"\xff" * 6


def zeq(flags, type_, leaf, count, status, body=b"", result=0, mac=b"\0" * 6, tpg=b"\0\0", subsystem=0xFFFF,
        length=None, checksum=False):
    total = 28 + len(body) + (1 if checksum else 0)
    if length is None:
        length = total
    frame = bytes([0x7E]) + mac + tpg + bytes([flags]) + struct.pack(">H", (length & 0xFFF) << 4 | 1)
    frame += bytes([0]) + struct.pack(">H", subsystem) + bytes([result])
    frame += struct.pack(">HHIHH", type_, total - 16, leaf, count, status) + body
    if checksum:
        frame += bytes([(-sum(frame)) & 0xFF])
    return frame


def eth(dst, src, kind, payload):
    return dst + src + b"\x89\x38" + struct.pack(">H", kind) + payload


def pcap(path, linktype, packets):
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype))
        for i, data in enumerate(packets):
            out.write(struct.pack("<IIII", 1704067200 + i, 0, len(data), len(data)))
            out.write(data)


frames = [
    # 1 get of the identity leaf, as kestrum sends it
    eth(CHIP, HOST, 0x0E01, zeq(0x04, 0, 0x00010300, 8, 0)),
    # 2 its reply: 8 data bytes, status 100
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00010300, 8, 100, bytes.fromhex("C011510600000006"))),
    # 3 set of six bytes to a remote chip
    eth(CHIP, HOST, 0x0E01, zeq(0x04, 1, 0x00000104, 6, 0, bytes.fromhex("AABBCCDDEEFF"),
                                mac=bytes.fromhex("020000000C03"), tpg=b"\x0a\xc0", subsystem=0x0014)),
    # 4 get with parameters 00 25
    eth(CHIP, HOST, 0x0E01, zeq(0x04, 2, 0x0003000A, 3, 0, bytes.fromhex("00020025"))),
    # 5 reply: the leaf is not there (status 98)
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00000999, 0, 98)),
    # 6 reply: result byte 6, invalid start byte
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00000104, 0, 0, result=6)),
    # 7 reply with a checksum byte and one data byte
    eth(HOST, CHIP, 0x0E01, zeq(0x07, 1, 0x00000104, 1, 100, b"\x5a", checksum=True)),
    # 8 a beacon, padded to the Ethernet minimum
    eth(BROADCAST, CHIP, 0x0E02, b"\0" * 44),
    # 9 a get request padded to 60 bytes by the sender's interface
    eth(CHIP, HOST, 0x0E01, zeq(0x04, 0, 0x00010300, 8, 0) + b"\0" * 16),
    # 10 malformed: the ZEQ header cut after 10 bytes
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00010300, 8, 100, b"\1" * 8)[:10]),
    # 11 malformed: the length word states 200 bytes, the frame carries 36
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00010300, 8, 100, b"\2" * 8, length=200)),
    # 12 malformed: data length 9, eight data bytes carried
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00001203, 9, 100, b"\3" * 8)),
    # 13 malformed: the kind word alone
    eth(HOST, CHIP, 0x0E01, b""),
    # 14 malformed: an unknown kind
    eth(HOST, CHIP, 0x0E07, zeq(0x06, 0, 0x00010300, 0, 100)),
    # 15 malformed: cut inside the body (22 bytes)
    eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00010300, 8, 100, b"\4" * 8)[:22]),
    # 16 malformed: parameter length 40, two parameter bytes carried
    eth(CHIP, HOST, 0x0E01, zeq(0x04, 2, 0x0003000A, 3, 0, bytes.fromhex("00280025"))),
]
pcap(os.path.join(HERE, "zeq_frames.pcap"), 1, frames)


def record(seconds, micro, message):
    return struct.pack("<II", seconds, micro) + message


logs = [
    record(0x65920080, 500000, b"boot ok"),
    record(0x65920080, 500027, b"\x01\x1b\x02\"\\"),
    record(0x65920081, 0, b""),
    b"\x01\x02\x03",  # cut: shorter than its timestamp
    record(0x65920081, 1000000, b"late"),  # microseconds out of range
]
pcap(os.path.join(HERE, "log_records.pcap"), 147, logs)
