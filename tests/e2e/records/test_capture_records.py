"""Records of the captures (MONITOR, FWLOGS, TBALOGS): the counts their
statistics print, the chip when they read its identity, and the failures of
a capture that cannot start or whose file cannot take its records."""

import json
import os

import pytest

from media import MEDIA, PORT, error, error_of, on_medium, statistics  # noqa: F401

QP7500 = "C011510600001A06"
# A chip that logs on its UART and keeps a live log leaf and a TBA recorder.
SCENARIO = json.dumps({
    "chips": [{"identity": QP7500,
               "log_leaf": {"messages": [{"text": "one"}, {"text": "two"}, {"text": "three"}], "per_read": 2},
               "tba": {"recordings": [{"header": "0102030415060708090A0B0C", "data": "1122334455667788"}]}}],
    "logs": {"messages": [{"text": "rif"}], "rate": 50},
})
TBA_MODE_REFUSED = json.dumps({
    "chips": [{"identity": QP7500, "tba": {"recordings": [{"data": "11223344"}]},
               "leaves": [{"address": "0x00011401", "override": {"status": 99}}]}],
})
MODE_REFUSED = 0x00010063


def check_capture(run, label, lost=0):
    messages, size = statistics(run.text, label)
    assert run.record["capture"] == {"messages": messages, "bytes": size, "lost": lost}
    return messages, size


def test_monitor_counts_what_it_printed(on_medium, report_file, tmp_path):
    medium = on_medium("uart", SCENARIO)
    cap = str(tmp_path / "rif.cap")
    run = medium.run(report_file, "/rif-log-file", cap, PORT, "MONITOR", "/duration", "1")
    assert run.status == 0, run.text
    messages, size = check_capture(run, "RIF statistics")
    assert messages > 0 and os.path.getsize(cap) == size
    assert run.record["port"] == medium.expected_port()
    assert run.record["error"] is None and run.record["chip"] is None


def test_a_log_file_that_takes_no_records(on_medium, report_file):
    medium = on_medium("uart", SCENARIO)
    run = medium.run(report_file, "/rif-log-file", "/dev/full", PORT, "MONITOR", "/duration", "1")
    assert run.status == 2, run.text
    lost = run.text.count("Failed to save RIF log ")
    messages, _ = check_capture(run, "RIF statistics", lost=lost)
    assert lost > 0 and lost <= messages
    assert error_of(run.record["error"]) == error("log_file")


def test_captures_that_cannot_start(on_medium, report_file, tmp_path):
    missing = str(tmp_path / "no" / "such" / "x.cap")
    cases = [
        ("i2c", ["/rif-log-file", str(tmp_path / "i.cap"), PORT, "MONITOR", "/duration", "1"]),
        ("i2c", [PORT, "FWLOGS", "/source", "rif", "/o", str(tmp_path / "f.cap")]),
        ("uart", ["/rif-log-file", missing, PORT, "MONITOR", "/duration", "60"]),
        ("uart", [PORT, "FWLOGS", "/o", str(tmp_path / "f.cap")]),  # no /source
        ("uart", [PORT, "FWLOGS", "/source", "leaf", "/o", missing]),
        ("uart", [PORT, "TBALOGS", "/count", "1"]),  # no /output
        ("uart", [PORT, "TBALOGS", "/o", missing]),
    ]
    media = {name: on_medium(name, SCENARIO) for name in ("uart", "i2c")}
    for name, words in cases:
        run = media[name].run(report_file, *words)
        assert run.status == 2, (words, run.text)
        assert error_of(run.record["error"]) == error("capture"), words
        assert run.record["capture"] is None and run.record["port"]["opened"] is True, words


@pytest.mark.parametrize("medium_name", MEDIA)
def test_fwlogs_from_the_log_leaf(on_medium, report_file, tmp_path, medium_name):
    medium = on_medium(medium_name, SCENARIO)
    cap = str(tmp_path / "fw.cap")
    run = medium.run(report_file, PORT, "FWLOGS", "/source", "leaf", "/o", cap, "/duration", "1", "/interval", "100")
    assert run.status == 0, run.text
    messages, size = check_capture(run, "FW log statistics")
    assert messages == 3 and os.path.getsize(cap) == size
    assert run.record["chip"]["identity"] == QP7500 and run.record["chip"]["family"] == "QP7500"
    assert run.record["port"] == medium.expected_port()
    assert run.record["error"] is None


def test_fwlogs_from_the_rif_stream(on_medium, report_file, tmp_path):
    medium = on_medium("uart", SCENARIO)
    cap = str(tmp_path / "rif.cap")
    run = medium.run(report_file, PORT, "FWLOGS", "/source", "rif", "/o", cap, "/duration", "1")
    assert run.status == 0, run.text
    messages, size = check_capture(run, "RIF statistics")
    assert messages > 0 and os.path.getsize(cap) == size
    assert run.record["chip"] is None


@pytest.mark.parametrize("medium_name", MEDIA)
def test_tbalogs(on_medium, report_file, tmp_path, medium_name):
    medium = on_medium(medium_name, SCENARIO)
    out = str(tmp_path / "tba.txt")
    run = medium.run(report_file, PORT, "TBALOGS", "/o", out, "/count", "1", "/c", "01")
    assert run.status == 0, run.text
    messages, size = check_capture(run, "TBA log statistics")
    assert (messages, size) == (1, 12 + 8)
    assert run.record["chip"]["identity"] == QP7500
    assert run.record["error"] is None
    medium.stop()

    refused = on_medium(medium_name, TBA_MODE_REFUSED)
    run = refused.run(report_file, PORT, "TBALOGS", "/o", out, "/count", "1")
    assert run.status == 2, run.text
    assert error_of(run.record["error"]) == error("capture", MODE_REFUSED)
    assert run.record["capture"] is None
