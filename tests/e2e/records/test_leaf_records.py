"""Records of the leaf commands (ZEQGET, ZEQGETP, ZEQSET), MULTIPORT-ZEQGET
and automatic detection, on every medium: the port and what the host knows
of its device, the leaf, the chip when its identity was read, and where a
failure happened."""

import json
import os
import socket

import pytest

from conftest import run_kestrum, scenario
from media import (CHIP, IDENTITY, MEDIA, PORT, SILENT_DEST, error, error_of, on_medium,  # noqa: F401
                   private_serial_host)

# The default chip, with a leaf whose reply is corrupted on the way.
SCENARIO = json.dumps({
    "chips": [{"name": "local", "identity": IDENTITY, "leaves": [
        {"address": "0x00000104", "value": "00112233445566778899AABBCCDDEEFF"},
        {"address": "0x00000105", "value": "1B1B001B"},
        {"address": "0x0003000A", "params": [{"params": "0025", "value": "010203"}]}]}],
    "faults": [{"kind": "corrupt", "leaf": "0x00000105"}],
})
NOT_SUPPORTED = 0x00010062  # a leaf the chip does not have
REFUSED = 0x00010063        # a set of the identity leaf
EXCHANGE_ERROR = -15
PARSE_ERROR = -16


def leaf(address, size, code, name, value):
    return {"leaf": address, "size": size, "result_code": code, "result_name": name, "value": value}


# words after the port, status, the record's leaf, its error, whether it read the chip
LEAF_CASES = [
    ("identity", ["ZEQGET", "00010300", "8"], 0, leaf("00010300", 8, 0, "OK", IDENTITY), None, True),
    ("get", ["ZEQGET", "00000104", "4"], 0, leaf("00000104", 4, 0, "OK", "00112233"), None, False),
    ("get with parameters", ["ZEQGETP", "0003000A", "3", "0025"], 0, leaf("0003000A", 3, 0, "OK", "010203"), None,
     False),
    ("set", ["ZEQSET", "00000104", "0A0B"], 0, leaf("00000104", 2, 0, "OK", None), None, False),
    ("leaf not there", ["ZEQGET", "12345678", "4"], 2,
     leaf("12345678", 4, NOT_SUPPORTED, "HostIf command not supported", None), error("result", NOT_SUPPORTED), False),
    ("set refused", ["ZEQSET", "00010300", "01"], 2, leaf("00010300", 1, REFUSED, None, None), error("result", REFUSED),
     False),
    ("get unanswered", ["ZEQGET", *SILENT_DEST, "00010300", "8"], 2,
     leaf("00010300", 8, EXCHANGE_ERROR, "Exchange error", None), error("exchange", EXCHANGE_ERROR, True), False),
    ("get with parameters unanswered", ["ZEQGETP", *SILENT_DEST, "0003000A", "3", "0025"], 2,
     leaf("0003000A", 3, EXCHANGE_ERROR, "Exchange error", None), error("exchange", EXCHANGE_ERROR, True), False),
    ("set unanswered", ["ZEQSET", *SILENT_DEST, "00000104", "0A"], 2,
     leaf("00000104", 1, EXCHANGE_ERROR, "Exchange error", None), error("exchange", EXCHANGE_ERROR, True), False),
    ("reply corrupted", ["ZEQGET", "00000105", "4"], 2, leaf("00000105", 4, PARSE_ERROR, None, None),
     error("exchange", PARSE_ERROR), False),
]

# A port word of each medium that names a port that does not open.
PORTS_THAT_DO_NOT_OPEN = {"uart": "u99", "i2c": "i28-1", "ethernet": "e7-020000000001"}


@pytest.mark.parametrize("medium_name", MEDIA)
def test_leaf_commands(on_medium, report_file, medium_name):
    medium = on_medium(medium_name, SCENARIO)
    for what, words, status, expected_leaf, expected_error, reads_chip in LEAF_CASES:
        run = medium.run(report_file, PORT, *words)
        record = run.record
        assert (run.status, record["command"]) == (status, words[0]), (what, run.text)
        assert record["port"] == medium.expected_port(), what
        got_leaf = dict(record["leaf"])
        if expected_leaf["result_name"] is None:  # only the code is pinned
            expected_leaf = dict(expected_leaf, result_name=got_leaf["result_name"])
        assert got_leaf == expected_leaf, what
        assert error_of(record["error"]) == expected_error, what
        if expected_error is not None:
            assert record["error"]["code_name"] == got_leaf["result_name"], what
        assert record["chip"] == (CHIP if reads_chip else None), what
        assert record["ports"] == [] and record["capture"] is None and record["flash"] is None, what


@pytest.mark.parametrize("medium_name", MEDIA)
def test_a_port_that_does_not_open(on_medium, report_file, medium_name):
    medium = on_medium(medium_name, SCENARIO)
    word = PORTS_THAT_DO_NOT_OPEN[medium_name]
    run = medium.run(report_file, word, "ZEQGET", "00010300", "8")
    assert run.status == 2, run.text
    assert run.record["port"] == {"word": word, "medium": medium_name, "opened": False, "device": None,
                                  "usb_serial": None, "by_id": None}
    assert error_of(run.record["error"]) == error("port_open")
    assert run.record["leaf"] is None and run.record["chip"] is None


DEFAULT_DEST = "000000000000 0000 FFFF"


@pytest.mark.parametrize("medium_name", MEDIA)
def test_multiport_zeqget(on_medium, report_file, medium_name):
    medium = on_medium(medium_name, SCENARIO)
    cases = [
        # destinations, status, each entry's leaf value (None: failed) and error
        ([DEFAULT_DEST], 0, [("0011", None)]),
        ([" ".join(SILENT_DEST)], 2, [(None, error("exchange", EXCHANGE_ERROR, True))]),
    ]
    for dests, status, entries in cases:
        run = medium.run(report_file, PORT, "MULTIPORT-ZEQGET", ",".join(dests), "00000104", "2")
        record = run.record
        assert run.status == status, run.text
        assert record["port"] is None and record["leaf"] is None
        assert len(record["ports"]) == len(entries)
        for entry, (value, entry_error) in zip(record["ports"], entries):
            assert entry["port"] == medium.expected_port()
            assert entry["leaf"]["leaf"] == "00000104" and entry["leaf"]["value"] == value
            assert error_of(entry["error"]) == entry_error
        assert record["error"] == (None if status == 0 else record["ports"][0]["error"])


def test_multiport_zeqget_stops_at_a_port_that_does_not_open(on_medium, report_file):
    medium = on_medium("uart", SCENARIO)
    run = medium.run(report_file, medium.port + ",u99", "MULTIPORT-ZEQGET", DEFAULT_DEST + "," + DEFAULT_DEST, "00000104",
                     "2")
    assert run.status == 2, run.text
    first, second = run.record["ports"]
    assert first["port"] == medium.expected_port() and first["leaf"] is None and first["error"] is None
    assert second["port"]["word"] == "u99" and second["port"]["opened"] is False
    assert error_of(second["error"]) == error("port_open")
    assert run.record["error"] == second["error"]


def test_multiport_zeqget_over_two_chips(on_medium, report_file):
    first_chip, second_chip = on_medium("uart", SCENARIO), on_medium("uart", scenario("default.json"))
    run = first_chip.run(report_file, first_chip.port + "," + second_chip.port, "MULTIPORT-ZEQGET",
                         DEFAULT_DEST + "," + DEFAULT_DEST, "00000104", "3")
    assert run.status == 0, run.text
    assert [e["port"] for e in run.record["ports"]] == [first_chip.expected_port(), second_chip.expected_port()]
    assert [e["leaf"]["value"] for e in run.record["ports"]] == ["001122", "001122"]


def check_detection(run, word, medium_name, expected):
    """The record of an automatic detection: the word as given, one entry per
    listed port in the order printed, each as expected (port word -> (chip,
    leaf value, error))."""
    record = run.record
    assert record["port"] == {"word": word, "medium": medium_name, "opened": False, "device": None,
                              "usb_serial": None, "by_id": None}
    words = [entry["port"]["word"] for entry in record["ports"]]
    assert words == list(expected), run.text
    for entry in record["ports"]:
        chip, value, entry_error = expected[entry["port"]["word"]]
        assert entry["chip"] == chip, entry
        assert (entry["leaf"] or {}).get("value") == value, entry
        assert error_of(entry["error"]) == entry_error, entry
        if chip is not None:
            assert "%s (" % entry["port"]["word"] in run.stdout.decode(errors="replace")
    # The run's chip and leaf are the first answering port's.
    answered = [entry for entry in record["ports"] if (entry["leaf"] or {}).get("result_code") == 0]
    assert record["chip"] == (answered[0]["chip"] if answered else None)
    assert record["leaf"] == (answered[0]["leaf"] if answered else None)


def test_ua_detects_over_the_serial_ports(on_medium, start_sim, report_file, private_serial_host):
    ports, launcher = private_serial_host
    sim = start_sim(SCENARIO, "--uart", "--port-dir", ports)
    # A port that is no terminal: listed, and it does not open.
    os.symlink("/dev/full", os.path.join(ports, "com250"))
    run = run_kestrum(report_file, "ua", "ZEQGET", "00000104", "2", launcher=launcher)
    assert run.status == 0, run.stdout
    ok = (CHIP, "0011", None)
    check_detection(run, "ua", "uart", {sim.port: ok, "u250": (None, None, error("port_open"))})
    assert run.record["ports"][0]["port"]["device"] == sim.device
    assert run.record["error"] is None

    # Nothing answers on a port that opens: the furthest failure is the run's.
    run = run_kestrum(report_file, "ua", "ZEQGET", *SILENT_DEST, "00000104", "2", launcher=launcher)
    assert run.status == 2
    unanswered = error("exchange", EXCHANGE_ERROR, True)
    check_detection(run, "ua", "uart", {sim.port: (None, None, unanswered), "u250": (None, None, error("port_open"))})
    assert error_of(run.record["error"]) == unanswered


def test_ia_detects_over_the_adapter(on_medium, report_file):
    medium = on_medium("i2c", SCENARIO)
    failed_write = error("exchange", EXCHANGE_ERROR)  # no slave at these addresses
    run = medium.run(report_file, "ia", "ZEQSET", "00000104", "0A0B")
    assert run.status == 0, run.text
    check_detection(run, "ia", "i2c", {"i28": (CHIP, None, None), "i29": (None, None, failed_write),
                                       "i78": (None, None, failed_write), "i2f": (None, None, failed_write)})
    assert run.record["ports"][0]["port"] == medium.expected_port()
    assert run.record["ports"][0]["leaf"]["result_code"] == 0
    assert run.record["error"] is None


def test_ea_detects_over_the_interfaces(on_medium, report_file):
    medium = on_medium("ethernet", SCENARIO)
    word = "ea-" + medium.chip_mac
    for words, status, value, entry_error in [
        (["ZEQGET", "00000104", "2"], 0, "0011", None),
        (["ZEQGET", "12345678", "2"], 2, None, error("result", NOT_SUPPORTED)),
    ]:
        run = medium.run(report_file, word, *words)
        assert run.status == status, run.text
        check_detection(run, word, "ethernet", {medium.port: (CHIP, value, entry_error)})
        assert run.record["ports"][0]["port"] == medium.expected_port()
        assert error_of(run.record["error"]) == entry_error


def test_a_remote_port_is_its_url(report_file):
    # A server that takes the connection and never answers.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        url = "socket://127.0.0.1:%d" % server.getsockname()[1]
        run = run_kestrum(report_file, url, "ZEQGET", "00010300", "8")
    assert run.status == 2
    assert run.record["port"] == {"word": url, "medium": "uart", "opened": True, "device": url, "usb_serial": None,
                                  "by_id": None}
    assert error_of(run.record["error"]) == error("exchange", EXCHANGE_ERROR, True)
