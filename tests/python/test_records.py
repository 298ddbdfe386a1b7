"""Run records from Python: every result and every failure of a call carries
the call's record (kestrum_report_json), which validates against the
schema, holds what the call did and the text it handed over, and equals the
record the tool appends for the same work but for the run's own facts."""

import hashlib
import json
import os
import pickle
import subprocess

import jsonschema
import pytest

import kestrum
from conftest import firmware, flash_chip

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
KESTRUM_BIN = os.environ.get("KESTRUM_BIN", "")
with open(os.path.join(SOURCE, "doc", "run-record.schema.json")) as _schema:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(_schema))

LEAF_CHIP = json.dumps({"chips": [{"identity": "C011510600000006",
                                   "leaves": [{"address": "0x00000104", "value": "01020304"}]}]})
NOBODY = ("020000000001", 0, 0)
# The run's own facts: they differ between any two runs.
OWN = ("time", "duration_ms", "argv")


def valid(record):
    VALIDATOR.validate(record)
    assert record["format_version"] == 1 and record["argv"] == [] and record["signal"] is None
    return record


class Transcript:
    """Collects what on_message receives."""

    def __init__(self):
        self.pieces = []

    def __call__(self, piece):
        self.pieces.append(piece)

    def take(self):
        text, self.pieces = "".join(self.pieces), []
        return text


def tool_record(tmp_path, *words):
    report = tmp_path / "tool.jsonl"
    done = subprocess.run([KESTRUM_BIN, "/report", str(report), *words], stdout=subprocess.PIPE, timeout=60)
    lines = report.read_text().splitlines()
    assert len(lines) == 1
    record = json.loads(lines[0])
    assert record["exit_status"] == done.returncode and record["output"] == done.stdout.decode()
    report.unlink()
    return record


def without_own(record):
    return {key: value for key, value in record.items() if key not in OWN}


def test_leaf_calls_return_their_records(start_sim):
    sim = start_sim(LEAF_CHIP, "--uart")
    seen = Transcript()
    with kestrum.open(sim.port, on_message=seen) as chip:
        value = chip.get(0x104, 4)
        assert value == b"\x01\x02\x03\x04" and isinstance(value, bytes) and value.hex() == "01020304"
        got = valid(value.record)
        assert got["command"] == "ZEQGET" and got["exit_status"] == 0 and got["error"] is None
        assert got["leaf"] == {"leaf": "00000104", "size": 4, "result_code": 0, "result_name": "OK",
                               "value": "01020304"}
        assert got["port"]["word"] == sim.port and got["port"]["medium"] == "uart" and got["port"]["opened"]
        assert got["output"] == seen.take() == "ZEQ code: 00000000 (OK)\nValue: 01020304\n"

        done = chip.set(0x104, b"\xa1\xb2")
        assert isinstance(done, kestrum.CallResult) and done.operation == "set"
        assert valid(done.record)["command"] == "ZEQSET" and done.record["leaf"]["size"] == 2
        assert done.record["output"] == seen.take()

        assert valid(chip.get(0x104, 2, params=b"\x00").record)["command"] == "ZEQGETP"
        seen.take()

        ident = chip.identity()
        assert valid(ident.record)["command"] == "ZEQGET"
        assert ident.record["chip"]["identity"] == "C011510600000006" and ident.record["chip"]["family"] == "QP52"
        assert ident.record["leaf"]["leaf"] == "00010300"
        # The record rides along with pickling, not into equality.
        again = pickle.loads(pickle.dumps(value))
        assert again == value and again.record == value.record
        assert ident == kestrum.Identity(ident.family, ident.side, ident.version, ident.raw)


@pytest.mark.parametrize("words", [("ZEQGET", "00000104", "4"), ("ZEQSET", "00000104", "0A0B"),
                                   ("ZEQGET", "12345678", "4")])
def test_the_library_gives_the_tools_record(start_sim, tmp_path, words):
    sim = start_sim(LEAF_CHIP, "--uart")
    with kestrum.open(sim.port) as chip:
        try:
            if words[0] == "ZEQSET":
                library = chip.set(int(words[1], 16), bytes.fromhex(words[2])).record
            else:
                library = chip.get(int(words[1], 16), int(words[2])).record
        except kestrum.Error as failed:
            library = failed.record
    tool = tool_record(tmp_path, sim.port, *words)
    assert without_own(valid(library)) == without_own(tool)


def test_a_failed_call_raises_with_its_record(start_sim):
    sim = start_sim(LEAF_CHIP, "--uart")
    seen = Transcript()
    with kestrum.open(sim.port, on_message=seen, timeout_ms=200) as chip:
        with pytest.raises(kestrum.TimeoutError) as timed_out:
            chip.get(0x104, 4, dest=NOBODY)
        record = valid(timed_out.value.record)
        assert record["exit_status"] == 2 and record["leaf"]["value"] is None
        assert record["error"] == {"stage": "exchange", "code": -15, "code_name": "Exchange error",
                                   "timed_out": True}
        assert record["output"] == seen.take()
        with pytest.raises(kestrum.ZeqError) as refused:
            chip.get(0x12345678, 4)
        record = valid(refused.value.record)
        assert record["error"]["stage"] == "result" and record["error"]["code"] == 0x00010062
        # Kept by pickling, as the exception's other facts are.
        assert pickle.loads(pickle.dumps(refused.value)).record == record
        seen.take()
        with pytest.raises(kestrum.Error) as undiscovered:
            chip.discover()
        record = valid(undiscovered.value.record)
        assert record["command"] == "DISCOVER-MAC" and record["error"]["stage"] == "discovery"
        assert record["output"] == seen.take() == "Target device does not support MAC based topology\r\n"
    # A port that does not open made no call: no record.
    with pytest.raises(kestrum.OpenError) as not_open:
        kestrum.open("u254")
    assert not_open.value.record is None


def test_flash_calls_and_a_verify_difference(start_sim, make_image):
    sim = start_sim(flash_chip(), "--uart")
    image = make_image(firmware(0x400))
    other = make_image(firmware(0x400).replace("0x5A", "0x5B"), name="other.hex")
    seen = Transcript()
    with kestrum.open(sim.port, on_message=seen) as chip:
        burnt = chip.burn(3, image)
        record = valid(burnt.record)
        assert record["command"] == "BURN" and record["flash"]["operation"] == "burn"
        assert record["flash"]["bank"] == 3 and record["flash"]["image"]["path"] == image
        with open(image, "rb") as data:
            assert record["flash"]["image"]["sha256"] == hashlib.sha256(data.read()).hexdigest().upper()
        assert record["output"] == seen.take() and "\r100%" in record["output"]
        assert valid(chip.verify(3, image).record)["command"] == "VERIFY"
        seen.take()
        with pytest.raises(kestrum.VerifyError) as differs:
            chip.verify(3, other)
        record = valid(differs.value.record)
        assert record["exit_status"] == 2 and record["error"]["stage"] == "verify"
        assert record["flash"]["difference"] == {"address": differs.value.address,
                                                 "expected": differs.value.expected,
                                                 "actual": differs.value.actual}
        assert record["output"] == seen.take()
        assert valid(chip.erase(3).record)["flash"]["operation"] == "erase"


def test_flash_many_returns_each_boards_records(start_sim, make_image):
    sims = [start_sim(flash_chip(), "--uart") for _ in range(2)]
    image = make_image(firmware(0x400))
    results = kestrum.flash_many([sims[0].port, "u254", sims[1].port], 3, image)
    assert [r.outcome for r in results] == ["ok", "failed", "ok"]
    for board in (results[0], results[2]):
        assert [valid(r)["command"] for r in board.records] == ["ZEQGET", "BURN", "VERIFY"]
        assert all(r["port"]["word"] == board.port and r["exit_status"] == 0 for r in board.records)
    assert results[1].records == []


def test_a_failed_board_ends_with_its_failed_call(start_sim, make_image):
    other_chip = start_sim(flash_chip("5011510600000006"), "--uart")
    image = make_image(firmware(0x400))
    (board,) = kestrum.flash_many([other_chip.port], 3, image)
    assert board.outcome == "failed" and isinstance(board.error, kestrum.IncompatibleImageError)
    assert [valid(r)["command"] for r in board.records] == ["ZEQGET", "BURN"]
    assert board.records[-1] == board.error.record and board.records[-1]["error"]["stage"] == "image_check"
