"""Records of the flash commands (ERASE, BURN, VERIFY, LOAD) and EXTRACT-FW
on every medium: the simulator on a pseudo-terminal, behind its virtual I2C
adapter and on a veth pair between two network namespaces (root only), in
success and in each way a flash call fails. The values a record holds are
checked against the images and the scenario, not only against the schema."""

import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from conftest import KESTRUM, firmware, printed_text, read_records, run_kestrum

# The local chip waits for an IRAM load; after one it answers with bit 0 of
# its last identity byte cleared.
WAITING = "C011510600000007"
RUNNING = "C011510600000006"
# A second chip, at an address of its own, whose banks take only 0x200 bytes:
# a block past them is refused.
SMALL = ["0A0B0C0D0E0F", "0001", "0010"]
# An address no chip answers at.
NOBODY = ["020000000C09", "0000", "0001"]
DATA_BYTES = 0x400
EXCHANGE_ERROR = -15
CHANGED_AT = 0x305


def scenario_text(local_identity):
    return json.dumps({"chips": [
        {"name": "local", "identity": local_identity, "flash": {}},
        {"name": "small", "mac": SMALL[0], "tpg": SMALL[1], "subsystem_id": "0x" + SMALL[2], "identity": RUNNING,
         "flash": {"bank_size": "0x200"}},
    ]})


# ---- Images -------------------------------------------------------------------

def image_bytes(path):
    """The data bytes of an Intel HEX file, by address."""
    memory = {}
    base = 0
    with open(path) as image:
        for line in image:
            line = line.strip()
            if not line.startswith(":"):
                continue
            raw = bytes.fromhex(line[1:])
            count, address, kind, data = raw[0], (raw[1] << 8) | raw[2], raw[3], raw[4:4 + raw[0]]
            if kind == 0:
                for i in range(count):
                    memory[base + address + i] = data[i]
            elif kind == 4:
                base = ((data[0] << 8) | data[1]) << 16
    return memory


def sha256_of(path):
    with open(path, "rb") as image:
        return hashlib.sha256(image.read()).hexdigest().upper()


@pytest.fixture
def images(make_image):
    """The images of the tests, by name."""
    header = "words 0x0000 0xBADDC0DE 0 0 0xC0115106 0x00000006\n"
    made = {
        "good": make_image(firmware(DATA_BYTES), "good.hex"),
        # The same but for one byte.
        "changed": make_image(header + "fill 0x0100 0x%X 0x5A\ndata 0x%04X A5\nfill 0x%04X 0x%X 0x5A\neof\n"
                              % (CHANGED_AT - 0x100, CHANGED_AT, CHANGED_AT + 1, 0x100 + DATA_BYTES - CHANGED_AT - 1),
                              "changed.hex"),
        # Built for a QN63 chip.
        "other_chip": make_image(firmware(DATA_BYTES, identity="0xD0203400"), "other.hex"),
        # No end-of-file record: refused before the port is opened.
        "damaged": make_image(header + "fill 0x0100 0x40 0x5A\n", "damaged.hex"),
    }
    made["missing"] = os.path.join(os.path.dirname(made["good"]), "missing.hex")
    assert len(image_bytes(made["changed"])) == len(image_bytes(made["good"])) == 20 + DATA_BYTES
    return made


# ---- Media --------------------------------------------------------------------

class Ran:
    def __init__(self, status, stdout, record):
        self.status, self.stdout, self.record = status, stdout, record


class Uart:
    name = "uart"
    # A port number no simulator takes: they count up from 100.
    closed_port = "u254"

    def __init__(self, start_sim):
        self._start_sim = start_sim

    def start(self, scenario):
        self.sim = self._start_sim(scenario, "--uart")
        self.port = self.sim.port

    def run(self, report, words, options=(), port=None):
        return run_kestrum(report, *options, port or self.port, *words)


class I2c:
    name = "i2c"
    # The word of the port whose adapter's simulator is not there.
    closed_port = "i28"

    def __init__(self, start_sim):
        self._start_sim = start_sim
        self._ports = tempfile.mkdtemp(prefix="kestrum-rec-i2c-")

    def start(self, scenario):
        self.sim = self._start_sim(scenario, "--i2c", "--port-dir", self._ports)
        assert self.sim.kind == "i2c", self.sim.ready_line
        self.port = "i28"

    def run(self, report, words, options=(), port=None):
        socket = os.path.join(self._ports, "nobody.sock") if port is not None else self.sim.port
        library_path = os.environ.get("LD_LIBRARY_PATH", "")
        env = dict(os.environ, KESTRUM_SIM_I2C_SOCKET=socket,
                   LD_LIBRARY_PATH=os.environ["KESTRUM_I2C_ADAPTER_DIR"] + (":" + library_path if library_path else ""))
        done = run_kestrum(report, *options, port or self.port, *words, env=env)
        return Ran(done.status, done.stdout, done.record)

    def close(self):
        shutil.rmtree(self._ports, ignore_errors=True)


class Ethernet:
    name = "ethernet"
    # The host's namespace has one interface: e0.
    closed_port = "e5"

    def __init__(self, start_sim, net):
        self._start_sim = start_sim
        self._net = net

    def start(self, scenario):
        self.sim = self._start_sim(scenario, "--eth", self._net.chip_if, launcher=self._net.chip_launcher())
        assert self.sim.kind == "eth", self.sim.ready_line
        # With the chip's MAC: no beacon to wait for.
        self.port = "e0-" + self.sim.device

    def run(self, report, words, options=(), port=None):
        def work():
            done = run_kestrum(report, *options, port or self.port, *words)
            return done.status, done.stdout, done.record

        (status, stdout, record), printed = self._net.run_in_host(work)
        assert printed == b"", printed
        return Ran(status, stdout, record)


@pytest.fixture(params=["uart", "i2c", "ethernet"])
def medium(request, start_sim):
    if request.param == "uart":
        yield Uart(start_sim)
    elif request.param == "i2c":
        i2c = I2c(start_sim)
        yield i2c
        if hasattr(i2c, "sim"):
            i2c.sim.stop()
        i2c.close()
    else:
        yield Ethernet(start_sim, request.getfixturevalue("netns"))


# ---- Checks -------------------------------------------------------------------

def check_image(flash, path, readable=True):
    assert flash["image"]["path"] == path
    if readable:
        assert (flash["image"]["sha256"], flash["image"]["size"]) == (sha256_of(path), os.path.getsize(path))
    else:
        assert (flash["image"]["sha256"], flash["image"]["size"]) == (None, None)


def stage_names(flash):
    return [entry["stage"] for entry in flash["stages"]]


def check_stage_times(record):
    # The stages' times add up to no more than the run's (a millisecond a
    # stage for the ticks they were cut at).
    stages = record["flash"]["stages"]
    assert sum(entry["ms"] for entry in stages) <= record["duration_ms"] + len(stages), record


def zeq_codes_printed(run):
    """The result codes the run printed, as signed 32-bit values, with their names."""
    found = re.findall(r"ZEQ code: ([0-9A-F]{8}) \(([^)]*)\)", run.stdout.decode())
    return [(int(code, 16) - (1 << 32) if int(code, 16) >= 1 << 31 else int(code, 16), name)
            for code, name in found]


def expand(words, images):
    return [w.format(**images) for w in words]


# ---- Success ------------------------------------------------------------------

IMAGE_STAGES = ["chip_poll", "image_check", "file", "idle_wait"]

# (options, words, operation, bank, image, stages, bytes written: None for the image's)
SUCCESSES = [
    ([], ["ERASE", "1"], "erase", 1, None, ["chip_poll", "program", "idle_wait"], 0),
    ([], ["BURN", "1", "{good}"], "burn", 1, "good", IMAGE_STAGES + ["program"], None),
    ([], ["VERIFY", "1", "{good}"], "verify", 1, "good", IMAGE_STAGES + ["verify"], 0),
    (["/block-size", "256"], ["BURN", "2", "{good}"], "burn", 2, "good", IMAGE_STAGES + ["program"], None),
    (["/image-include", "0x100-0x100"], ["VERIFY", "2", "{good}"], "verify", 2, "good",
     ["chip_poll", "image_check", "file", "range", "idle_wait", "verify"], 0),
    # Into the IRAM of the waiting chip, which then runs the image: the last call.
    ([], ["LOAD", "{good}"], "load", None, "good", ["chip_poll", "file", "image_check", "program"], None),
]


def test_flash_calls_that_succeed(medium, images, report_file):
    medium.start(scenario_text(WAITING))
    good_bytes = len(image_bytes(images["good"]))
    for options, words, operation, bank, image, stages, written in SUCCESSES:
        run = medium.run(report_file, expand(words, images), options)
        record = run.record
        assert run.status == 0, run.stdout
        assert record["command"] == words[0] and record["error"] is None
        assert record["port"]["word"] == medium.port and record["port"]["medium"] == medium.name
        assert record["port"]["opened"] is True
        assert record["chip"]["identity"] == WAITING
        flash = record["flash"]
        assert (flash["operation"], flash["bank"]) == (operation, bank)
        if image is None:
            assert flash["image"] is None and flash["block_size"] is None
        else:
            check_image(flash, images[image])
            assert flash["block_size"] == (256 if "/block-size" in options else 448)
        assert flash["bytes_written"] == (good_bytes if written is None else written), words
        assert stage_names(flash) == stages, words
        check_stage_times(record)
        assert flash["retries"] == 0 and flash["difference"] is None
        assert (flash["leaves_loaded"], flash["leaves_seen"]) == (0, 0)
    # The activated image answers now, as the scenario says.
    run = medium.run(report_file, ["ERASE", "3"])
    assert run.status == 0 and run.record["chip"]["identity"] == RUNNING


# ---- Failures -----------------------------------------------------------------

# (what, words, error stage, stages, chip identity read, image readable, checks)
# The chip's image check runs after the poll; a damaged image is refused
# before the port is opened.
FAILURES = [
    ("damaged image", ["BURN", "1", "{damaged}"], "image_check", ["image_check"], None, True),
    ("damaged image", ["VERIFY", "1", "{damaged}"], "image_check", ["image_check"], None, True),
    ("damaged image", ["LOAD", "{damaged}"], "image_check", ["image_check"], None, True),
    ("missing file", ["BURN", "1", "{missing}"], "file", ["chip_poll", "image_check", "file"], RUNNING, False),
    ("missing file", ["VERIFY", "1", "{missing}"], "file", ["chip_poll", "image_check", "file"], RUNNING, False),
    ("missing file", ["LOAD", "{missing}"], "file", ["chip_poll", "file"], RUNNING, False),
    ("another chip", ["BURN", "1", "{other_chip}"], "image_check", ["chip_poll", "image_check"], RUNNING, True),
    ("another chip", ["VERIFY", "1", "{other_chip}"], "image_check", ["chip_poll", "image_check"], RUNNING, True),
    # A chip not waiting for an IRAM load takes none.
    ("chip not waiting", ["LOAD", "{good}"], "image_check", ["chip_poll", "file", "image_check"], RUNNING, True),
    ("no chip answers", ["ERASE", *NOBODY, "1"], "chip_poll", ["chip_poll"], None, None),
    ("no chip answers", ["LOAD", *NOBODY, "{good}"], "chip_poll", ["chip_poll"], None, True),
    ("chip refuses", ["BURN", *SMALL, "1", "{good}"], "program", IMAGE_STAGES + ["program"], RUNNING, True),
    ("verify difference", ["VERIFY", "1", "{changed}"], "verify", IMAGE_STAGES + ["verify"], RUNNING, True),
]


def check_failure(run, what, words, stage, stages, identity, readable, images):
    record = run.record
    assert run.status == 2, (what, run.stdout)
    assert record["exit_status"] == 2 and record["command"] == words[0]
    flash = record["flash"]
    assert flash["operation"] == words[0].lower(), what
    assert flash["bank"] == (None if words[0] == "LOAD" else int(words[-2] if words[0] != "ERASE" else words[-1]))
    if readable is None:
        assert flash["image"] is None
    else:
        check_image(flash, images[re.sub(r"[{}]", "", words[-1])], readable)
    assert stage_names(flash) == stages, (what, words, flash["stages"])
    check_stage_times(record)
    assert record["error"]["stage"] == stage, (what, words, record["error"])
    if identity is None:
        assert record["chip"] is None, what
    else:
        assert record["chip"]["identity"] == identity, what


def test_flash_calls_that_fail(medium, images, report_file):
    medium.start(scenario_text(RUNNING))
    assert medium.run(report_file, ["BURN", "1", images["good"]]).status == 0
    for what, words, stage, stages, identity, readable in FAILURES:
        run = medium.run(report_file, expand(words, images))
        check_failure(run, what, words, stage, stages, identity, readable, images)
        record, flash, error = run.record, run.record["flash"], run.record["error"]
        assert record["port"]["word"] == medium.port and record["port"]["medium"] == medium.name
        assert record["port"]["opened"] is (what != "damaged image"), what
        if what == "no chip answers":
            # Every poll waited its reply out: 3 of 500 ms (100 ms apart), or
            # LOAD's brief 20 of 100 ms.
            assert error == {"stage": "chip_poll", "code": EXCHANGE_ERROR, "code_name": "Exchange error",
                             "timed_out": True}
            assert flash["stages"][0]["ms"] >= 1500, flash
            assert flash["retries"] == 0 and flash["block_size"] is None
        elif what == "chip refuses":
            # The first block went in; the next, past the bank's end, was
            # refused three times with the code printed.
            printed = zeq_codes_printed(run)
            assert len(printed) == 3 and (error["code"], error["code_name"]) == printed[-1], run.stdout
            assert error["code"] not in (0, EXCHANGE_ERROR)
            assert error["timed_out"] is False
            assert flash["bytes_written"] == 20 and flash["retries"] == 2
        elif what == "verify difference":
            good, changed = image_bytes(images["good"]), image_bytes(images["changed"])
            assert flash["difference"] == {"address": CHANGED_AT, "expected": changed[CHANGED_AT],
                                           "actual": good[CHANGED_AT]}
            assert changed[CHANGED_AT] != good[CHANGED_AT]
            assert flash["retries"] == 2 and error["code"] is None and flash["bytes_written"] == 0
        else:
            assert flash["difference"] is None and flash["bytes_written"] == 0


# (words, stages)
NOT_OPENED = [
    (["ERASE", "1"], []),
    (["BURN", "1", "{good}"], []),
    (["LOAD", "{good}"], []),
]


def test_a_port_that_does_not_open(medium, images, report_file):
    medium.start(scenario_text(RUNNING))
    for words, stages in NOT_OPENED:
        run = medium.run(report_file, expand(words, images), port=medium.closed_port)
        record = run.record
        assert run.status == 2, run.stdout
        assert record["port"]["word"] == medium.closed_port and record["port"]["opened"] is False
        assert record["error"] == {"stage": "port_open", "code": None, "code_name": None, "timed_out": False}
        assert record["chip"] is None
        flash = record["flash"]
        assert flash["operation"] == words[0].lower() and stage_names(flash) == stages
        if words[0] != "ERASE":
            check_image(flash, images["good"])


def test_a_call_stopped_by_a_signal_records_where_it_stopped(start_sim, report_file):
    # The erase keeps the flash busy far longer than the test waits.
    sim = start_sim(json.dumps({"chips": [{"identity": RUNNING, "flash": {"erase_ms": 60000}}]}), "--uart")
    argv = ["/report", report_file, sim.port, "ERASE", "1"]
    child = subprocess.Popen([KESTRUM, *argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    printed = b""
    deadline = time.monotonic() + 60
    # Stopped once it waits for the erase to finish: the percentage of a busy
    # status after the first one.
    while printed.count(b"\r0%") < 2 and time.monotonic() < deadline:
        ready, _, _ = select.select([child.stdout], [], [], 1.0)
        if ready:
            piece = os.read(child.stdout.fileno(), 4096)
            if not piece:
                break
            printed += piece
    assert printed.count(b"\r0%") >= 2, printed
    child.send_signal(signal.SIGINT)
    rest, errors = child.communicate(timeout=60)
    printed += rest
    assert child.returncode == -signal.SIGINT and errors == b""
    (record,) = read_records(report_file)
    assert record["argv"] == argv and record["output"] == printed_text(printed)
    assert (record["exit_status"], record["signal"]) == (128 + signal.SIGINT, "SIGINT")
    assert record["error"] == {"stage": "signal", "code": None, "code_name": None, "timed_out": False}
    assert record["chip"]["identity"] == RUNNING
    assert stage_names(record["flash"]) == ["chip_poll", "program", "idle_wait"]


# ---- EXTRACT-FW ---------------------------------------------------------------

# (image, status, error stage)
EXTRACTS = [
    ("good", 0, None),
    ("missing", 2, "file"),
    ("damaged", 2, "image_check"),
]


@pytest.mark.parametrize("image,status,stage", EXTRACTS)
def test_extract_fw(images, report_file, image, status, stage):
    run = run_kestrum(report_file, "EXTRACT-FW", images[image])
    record = run.record
    assert run.status == status and record["command"] == "EXTRACT-FW"
    # It reads a file, no port: nothing of a medium, a chip or a flash call.
    assert record["port"] is None and record["chip"] is None and record["flash"] is None
    if stage is None:
        assert record["error"] is None
        assert record["output"].startswith("[FW]: ")
    else:
        assert record["error"]["stage"] == stage and record["error"]["code"] is None
