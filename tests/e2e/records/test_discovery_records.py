"""Records of DISCOVER-MAC (the units found, the local chip, where a
discovery stopped), PORTS (a listing that fails the run), ZEQPARSE (a packet
that does not decode) and of a RIF log file that cannot take the records of
a leaf command."""

import json
import os
import shutil

import pytest

from conftest import run_kestrum, scenario
from media import MEDIA, PORT, error, error_of, on_medium  # noqa: F401

with open(scenario("topology.json")) as _topology:
    TOPOLOGY = json.load(_topology)
MANAGER = {"identity": "4070301000000000", "family": "QN41", "side": "TX", "version": "7.3.0"}
EXCHANGE_ERROR = -15


def with_faults(faults):
    return json.dumps(dict(TOPOLOGY, faults=faults))


# scenario, status, units found (None: no discovery), the local chip's family (None: not read), error
DISCOVERY_CASES = [
    ("three units", json.dumps(TOPOLOGY), 0, 3, "QN41", None),
    ("a chip without a MAC network", scenario("default.json"), 2, None, "QP52", error("discovery")),
    ("no local chip answers", with_faults([{"kind": "no_reply", "leaf": "0x00010300"}]), 2, None, None,
     error("discovery", EXCHANGE_ERROR, True)),
    ("the unit list is not answered", with_faults([{"kind": "no_reply", "leaf": "0x00040105"}]), 2, None, "QN41",
     error("discovery", EXCHANGE_ERROR, True)),
]


@pytest.mark.parametrize("medium_name", MEDIA)
def test_discover_mac(on_medium, report_file, medium_name):
    for what, text, status, units, family, expected_error in DISCOVERY_CASES:
        medium = on_medium(medium_name, text)
        run = medium.run(report_file, PORT, "DISCOVER-MAC")
        medium.stop()
        record = run.record
        assert run.status == status, (what, run.text)
        assert record["discovery"] == (None if units is None else {"units": units}), what
        assert error_of(record["error"]) == expected_error, what
        assert record["port"] == medium.expected_port(), what
        assert (record["chip"] or {}).get("family") == family, what
        if family == "QN41":
            assert {key: record["chip"][key] for key in MANAGER} == MANAGER, what


def test_ports(report_file, tmp_path):
    run = run_kestrum(report_file, "PORTS")
    assert run.record["port"] is None and run.record["ports"] == []
    assert run.record["error"] == (None if run.status == 0 else run.record["error"])

    # The capture library does not load: the Ethernet listing fails the run.
    stand_in = "/lib/x86_64-linux-gnu/libdl.so.2"
    if not os.path.exists(stand_in):
        pytest.skip("no stand-in library at " + stand_in)
    for name in ("libpcap.so.0.8", "libpcap.so.1"):
        shutil.copy(stand_in, str(tmp_path / name))
    env = dict(os.environ, LD_LIBRARY_PATH=str(tmp_path))
    run = run_kestrum(report_file, "PORTS", env=env)
    assert run.status == 2
    assert b"Failed to get Ethernet devices \n" in run.stdout
    assert error_of(run.record["error"]) == error("listing")


@pytest.mark.parametrize("packet, status, stage", [
    ("7E000000000000000006024100FFFF00000000140001030000080064C011510600000006", 0, None),
    ("7E0000", 2, "decode"),
])
def test_zeqparse(report_file, packet, status, stage):
    run = run_kestrum(report_file, "ZEQPARSE", packet)
    assert run.status == status
    assert error_of(run.record["error"]) == (None if stage is None else error(stage))
    assert run.record["port"] is None


def test_a_rif_log_file_that_takes_no_records(on_medium, report_file):
    medium = on_medium("uart", json.dumps({"chips": [{"leaves": [{"address": "0x00000104", "value": "0011"}]}],
                                           "logs": {"messages": [{"text": "hi"}], "before_reply": 1}}))
    run = medium.run(report_file, "/rif-log-file", "/dev/full", PORT, "ZEQGET", "00000104", "2")
    assert run.status == 2, run.text
    assert "Failed to save RIF log " in run.text
    assert run.record["leaf"]["result_code"] == 0
    assert error_of(run.record["error"]) == error("log_file")
