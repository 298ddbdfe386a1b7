"""The media the record tests run kestrum on, each against the simulator: a
UART (a pseudo-terminal), I2C (the simulator's virtual adapter) and raw
Ethernet (a veth pair between two network namespaces; needs root, skipped
otherwise). A test names the port word of its medium as PORT among its
command words."""

import os
import shutil
import subprocess
import tempfile

import pytest

from conftest import run_kestrum

PORT = "<port>"
MEDIA = ["uart", "i2c", "ethernet"]
HOST_VIEW = os.path.join(os.environ.get("KESTRUM_BUILD_DIR", ""), "tests", "kestrum_host_view")
HOST_VIEW_CANNOT_SET_UP = 77

# What the default scenario's chip answers.
IDENTITY = "C011510600000006"
CHIP = {"identity": IDENTITY, "family": "QP52", "side": None, "version": "1.21.1",
        "line": "QP52 1.21.1  [C011510600000006]"}
# A destination no chip has: the request is sent and never answered.
SILENT_DEST = ["020000000001", "0000", "0000"]
# The default I2C adapter of the simulator (its port index and unique id).
I2C_DEVICE, I2C_SERIAL = "adapter 0", "1234567"


class Outcome:
    """A run's status, what it printed and its record."""

    def __init__(self, status, stdout, record):
        self.status, self.stdout, self.record = status, stdout, record

    @property
    def text(self):
        return self.stdout.decode("utf-8", errors="replace")


class Medium:
    """A simulator served on one medium and how kestrum reaches it: the port
    word, what the record must say of the port's device, and where to run."""

    def __init__(self, sim, name, port, device, usb_serial, env=None, netns=None):
        self.sim, self.name, self.port, self.device, self.usb_serial = sim, name, port, device, usb_serial
        self.env, self.netns = env, netns

    def stop(self):
        """Ends the simulator (simulators on one interface share its MAC: one at a time)."""
        self.sim.stop()

    def words(self, words):
        return [self.port if word == PORT else word for word in words]

    def run(self, report, *words, **options):
        words = self.words(words)
        if self.netns is None:
            run = run_kestrum(report, *words, env=self.env, **options)
            return Outcome(run.status, run.stdout, run.record)

        def work():
            run = run_kestrum(report, *words, env=self.env, **options)
            return run.status, run.stdout, run.record

        (status, stdout, record), _ = self.netns.run_in_host(work)
        return Outcome(status, stdout, record)

    def expected_port(self, word=None):
        """The record's port of a run on this medium's chip."""
        return {"word": word or self.port, "medium": self.name, "opened": True, "device": self.device,
                "usb_serial": self.usb_serial, "by_id": None}


@pytest.fixture
def on_medium(request, start_sim, tmp_path):
    """on_medium(name, scenario_text): the simulator started on that medium.
    Stop one Ethernet simulator before the next starts."""

    def start(name, scenario_text):
        if name == "uart":
            sim = start_sim(scenario_text, "--uart")
            assert sim.kind == "uart", sim.ready_line
            return Medium(sim, name, sim.port, sim.device, None)
        if name == "i2c":
            ports = tempfile.mkdtemp(prefix="kestrum-rec-i2c-", dir=str(tmp_path))
            sim = start_sim(scenario_text, "--i2c", "--port-dir", ports)
            assert sim.kind == "i2c", sim.ready_line
            env = dict(os.environ, KESTRUM_SIM_I2C_SOCKET=sim.port)
            return Medium(sim, name, "i28", I2C_DEVICE, I2C_SERIAL, env=env)
        net = request.getfixturevalue("netns")
        sim = start_sim(scenario_text, "--eth", net.chip_if, launcher=net.chip_launcher())
        assert sim.kind == "eth", sim.ready_line
        medium = Medium(sim, name, "e0-" + sim.device, net.host_if, None, netns=net)
        medium.chip_mac = sim.device
        return medium

    return start


@pytest.fixture
def private_serial_host(tmp_path):
    """A port directory of the test's own and the launcher of a kestrum that
    sees only it: the host's serial devices hidden (an empty /sys and a /dev
    of the pseudo-terminals and /dev/full). Skips where the mounts cannot be
    made."""
    if not os.path.exists(HOST_VIEW):
        pytest.skip("kestrum_host_view is not built")
    ports = tmp_path / "ports"
    ports.mkdir(mode=0o700)
    os.chmod(ports, 0o700)
    stage = tmp_path / "stage"
    (stage / "pts").mkdir(parents=True)
    (stage / "full").write_bytes(b"")
    launcher = [HOST_VIEW,
                "--bind", "/dev/pts", str(stage / "pts"), "--bind", "/dev/full", str(stage / "full"),
                "--tmpfs", "/dev", "--mkdir", "/dev/pts", "--bind", str(stage / "pts"), "/dev/pts",
                "--bind", str(stage / "full"), "/dev/full", "--tmpfs", "/sys",
                "--port-dir", str(ports), "--"]
    probe = subprocess.run([*launcher, "/bin/true"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if probe.returncode == HOST_VIEW_CANNOT_SET_UP:
        pytest.skip("a host view cannot be made here: %s" % probe.stderr.decode(errors="replace").strip())
    yield str(ports), launcher
    shutil.rmtree(str(ports), ignore_errors=True)


def statistics(text, label):
    """The counts of the last statistics line under label: (messages, bytes)."""
    import re

    found = re.findall(label + r": received (\d+) log entities \((\d+) log bytes\)", text)
    assert found, text
    return int(found[-1][0]), int(found[-1][1])


def error(stage, code=None, timed_out=False):
    """A record's error, its code name left out (see error_of)."""
    return {"stage": stage, "code": code, "timed_out": timed_out}


def error_of(record_error):
    if record_error is None:
        return None
    return {key: record_error[key] for key in ("stage", "code", "timed_out")}
