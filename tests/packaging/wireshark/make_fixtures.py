#!/usr/bin/env python3
"""Writes the capture fixtures of the Wireshark plugin tests:
zeq_frames.pcap (Ethernet, EtherType 0x8938: well-formed requests, replies
and a beacon, then malformed frames), exchanges.pcap (requests and replies
at microsecond times, as hosts and chips exchange them: answered, retried,
unanswered, interleaved, from the wrong chip), other_ethertype.pcap (one
exchange under EtherType 0x88B5) and log_records.pcap (link type USER0, as
kestrum-logdump --pcap writes it, with one cut record).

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


def eth(dst, src, kind, payload, ethertype=0x8938):
    return dst + src + struct.pack(">HH", ethertype, kind) + payload


def pcap_at(path, linktype, packets):
    """packets: (microseconds since 1704067200 s, data)"""
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype))
        for at, data in packets:
            out.write(struct.pack("<IIII", 1704067200 + at // 1000000, at % 1000000, len(data), len(data)))
            out.write(data)


def pcap(path, linktype, packets):
    pcap_at(path, linktype, [(i * 1000000, data) for i, data in enumerate(packets)])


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

HOST2 = bytes.fromhex("020000000A02")
CHIP2 = bytes.fromhex("020000000B03")
IDENTITY = bytes.fromhex("C011510600000006")


def get(leaf, size):
    return zeq(0x04, 0, leaf, size, 0)


def answer(leaf, data, type_=0):
    return zeq(0x06, type_, leaf, len(data), 100, data)


exchanges = [
    # 1, 2 a get answered after 250 us
    (0, eth(CHIP, HOST, 0x0E01, get(0x00010300, 8))),
    (250, eth(HOST, CHIP, 0x0E01, answer(0x00010300, IDENTITY))),
    # 3, 4 a set answered after 1 ms
    (100000, eth(CHIP, HOST, 0x0E01, zeq(0x04, 1, 0x00000104, 3, 0, bytes.fromhex("A1B2C3")))),
    (101000, eth(HOST, CHIP, 0x0E01, zeq(0x06, 1, 0x00000104, 0, 100))),
    # 5 a get that times out, 6, 7 its retry answered after 500 us
    (200000, eth(CHIP, HOST, 0x0E01, get(0x00000104, 3))),
    (700000, eth(CHIP, HOST, 0x0E01, get(0x00000104, 3))),
    (700500, eth(HOST, CHIP, 0x0E01, answer(0x00000104, bytes.fromhex("A1B2C3")))),
    # 8 a beacon; 9, 10 a get sent to broadcast, answered by the chip after 125 us
    (750000, eth(BROADCAST, CHIP, 0x0E02, b"\0" * 44)),
    (800000, eth(BROADCAST, HOST, 0x0E01, get(0x00010300, 8))),
    (800125, eth(HOST, CHIP, 0x0E01, answer(0x00010300, IDENTITY))),
    # 11 .. 14 two hosts asking two chips at once: answered after 300 us and 900 us
    (900000, eth(CHIP2, HOST2, 0x0E01, get(0x00010300, 8))),
    (900100, eth(CHIP, HOST, 0x0E01, get(0x00010300, 8))),
    (900400, eth(HOST, CHIP, 0x0E01, answer(0x00010300, IDENTITY))),
    (900900, eth(HOST2, CHIP2, 0x0E01, answer(0x00010300, IDENTITY))),
    # 15 a reply to no request
    (1000000, eth(HOST, CHIP, 0x0E01, zeq(0x06, 0, 0x00000999, 0, 98))),
    # 16 .. 18 a get whose first reply comes from another chip: the chip's own after 400 us
    (1100000, eth(CHIP, HOST, 0x0E01, get(0x00010300, 8))),
    (1100200, eth(HOST, CHIP2, 0x0E01, answer(0x00010300, IDENTITY))),
    (1100400, eth(HOST, CHIP, 0x0E01, answer(0x00010300, IDENTITY))),
    # 19, 20 a get with parameters answered after 2.5 ms
    (1200000, eth(CHIP, HOST, 0x0E01, zeq(0x04, 2, 0x0003000A, 3, 0, bytes.fromhex("00020025")))),
    (1202500, eth(HOST, CHIP, 0x0E01, answer(0x0003000A, bytes.fromhex("010203"), type_=2))),
]
pcap_at(os.path.join(HERE, "exchanges.pcap"), 1, exchanges)

pcap_at(os.path.join(HERE, "other_ethertype.pcap"), 1, [
    (0, eth(CHIP, HOST, 0x0E01, get(0x00010300, 8), ethertype=0x88B5)),
    (300, eth(HOST, CHIP, 0x0E01, answer(0x00010300, IDENTITY), ethertype=0x88B5)),
])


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
