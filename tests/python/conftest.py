"""Fixtures of the Python package's tests: the chip simulator on a
pseudo-terminal, behind virtual I2C adapters or on a veth pair between two
network namespaces, and generated firmware images.

ctest runs each test file in a process of its own with the build's paths in
the environment (KESTRUM_SIM_BIN, KESTRUM_MAKE_HEX_IMAGE, KESTRUM_SCENARIOS,
KESTRUM_I2C_ADAPTER_DIR), PYTHONPATH at the package's source and
LD_LIBRARY_PATH at the built library.
"""

import ctypes
import itertools
import json
import os
import pickle
import select
import shutil
import subprocess
import tempfile
import traceback

import pytest

SIM_BIN = os.environ.get("KESTRUM_SIM_BIN", "")
MAKE_HEX_IMAGE = os.environ.get("KESTRUM_MAKE_HEX_IMAGE", "")
SCENARIOS = os.environ.get("KESTRUM_SCENARIOS", "")


def scenario(name):
    """The path of a scenario shipped with the simulator."""
    return os.path.join(SCENARIOS, name)


class Simulator:
    """kestrum-sim with a scenario (a path or JSON text), started and waited for; stop() ends it."""

    def __init__(self, scenario_text, *args, launcher=(), workdir=None):
        self._files = tempfile.mkdtemp(prefix="kestrum-py-sim-")
        path = scenario_text
        if scenario_text.lstrip().startswith("{"):
            path = os.path.join(self._files, "scenario.json")
            with open(path, "w") as out:
                out.write(scenario_text)
        self.process = subprocess.Popen([*launcher, SIM_BIN, "--scenario", path, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=workdir)
        self.ready_line = self._read_line(10.0)
        words = self.ready_line.split()
        if len(words) < 3:
            self.stop()
            raise RuntimeError("kestrum-sim did not become ready: %r %r" % (self.ready_line,
                                                                             self.process.stderr.read()))
        self.kind, self.port, self.device = words[0], words[1], words[2]

    def _read_line(self, timeout):
        line = b""
        while not line.endswith(b"\n"):
            ready, _, _ = select.select([self.process.stdout], [], [], timeout)
            if not ready:
                break
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        return line.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self._files, ignore_errors=True)


@pytest.fixture
def start_sim():
    """Starts simulators for a test: start_sim(scenario, *args); all are stopped at its end."""
    started = []

    def start(scenario_text, *args, **options):
        sim = Simulator(scenario_text, *args, **options)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def firmware(data_bytes, identity="0xC0115106"):
    """The description of a QP52 image (its identity words) with data_bytes of 0x5A from 0x100."""
    return "words 0x0000 0xBADDC0DE 0 0 %s 0x00000006\nfill 0x0100 0x%04X 0x5A\neof\n" % (identity, data_bytes)


def flash_chip(identity="C011510600000006", baud=0):
    """A scenario of one chip with a flash, its UART paced at `baud` (0: not paced)."""
    return json.dumps({"chips": [{"name": "local", "identity": identity, "flash": {}}], "uart": {"baud": baud}})


@pytest.fixture
def make_image(tmp_path):
    """Writes an Intel HEX file from a description (tests/support/hex_image.h) and returns its path."""

    def make(description, name="image.hex"):
        out = tmp_path / name
        subprocess.run([MAKE_HEX_IMAGE, "-", str(out)], input=description.encode(), check=True)
        return str(out)

    return make


# ---- Network namespaces ----------------------------------------------------

_CLONE_NEWNS = 0x00020000
_CLONE_NEWNET = 0x40000000
_MS_REC = 16384
_MS_SLAVE = 1 << 19
_MNT_DETACH = 2
_counter = itertools.count()


def _ip(*args):
    return subprocess.run(["ip", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).returncode == 0


class NetnsPair:
    """Two network namespaces joined by a veth pair: the host end, where the
    library runs (e0 there), and the chip end, where the simulator serves."""

    def __init__(self):
        self.ok = False
        self.skip_reason = ""
        if os.geteuid() != 0:
            self.skip_reason = "needs root for network namespaces"
            return
        if shutil.which("ip") is None:
            self.skip_reason = "the ip tool is not installed"
            return
        base = "kpy%d-%d" % (os.getpid(), next(_counter))
        self.host_ns, self.chip_ns = base + "-h", base + "-c"
        self.host_if, self.chip_if = "veth-host", "veth-chip"
        if not (_ip("netns", "add", self.host_ns) and _ip("netns", "add", self.chip_ns)
                and _ip("-n", self.host_ns, "link", "add", self.host_if, "mtu", "9000", "type", "veth", "peer",
                        "name", self.chip_if, "mtu", "9000", "netns", self.chip_ns)
                and _ip("-n", self.host_ns, "link", "set", self.host_if, "up")
                and _ip("-n", self.chip_ns, "link", "set", self.chip_if, "up")):
            self.close()
            self.skip_reason = "network namespaces cannot be set up here"
            return
        with open("/run/netns/%s" % self.host_ns) as _:
            pass
        out = subprocess.run(["ip", "-n", self.host_ns, "-j", "link", "show", self.host_if],
                             stdout=subprocess.PIPE, check=True).stdout
        self.host_mac = json.loads(out)[0]["address"].replace(":", "").upper()
        self.ok = True

    def chip_launcher(self):
        return ["ip", "netns", "exec", self.chip_ns]

    def close(self):
        for name in (getattr(self, "host_ns", None), getattr(self, "chip_ns", None)):
            if name:
                _ip("netns", "delete", name)

    def run_in_host(self, work, timeout=120):
        """Runs work() in a forked child inside the host namespace (with that
        namespace's /sys) and returns (its result, what the child wrote on its
        standard output and error). An exception in the child fails the test."""
        return run_in_netns(self.host_ns, work, timeout)


def _enter_netns(name):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open("/run/netns/%s" % name, os.O_RDONLY)
    if libc.setns(fd, _CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")
    os.close(fd)
    if libc.unshare(_CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    if libc.mount(b"none", b"/", None, _MS_REC | _MS_SLAVE, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --make-rslave /")
    libc.umount2(b"/sys", _MNT_DETACH)
    if libc.mount(name.encode(), b"/sys", b"sysfs", 0, None) != 0:
        raise OSError(ctypes.get_errno(), "mount sysfs")


def run_in_netns(name, work, timeout=120):
    output = tempfile.TemporaryFile()
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        try:
            _enter_netns(name)
            os.dup2(output.fileno(), 1)
            os.dup2(output.fileno(), 2)
            payload = ("ok", work())
        except BaseException:
            payload = ("error", traceback.format_exc())
        try:
            data = pickle.dumps(payload)
        except Exception:
            data = pickle.dumps(("error", "result not picklable: %r" % (payload,)))
        with os.fdopen(writer, "wb") as pipe:
            pipe.write(data)
        os._exit(0)
    os.close(writer)
    chunks = []
    with os.fdopen(reader, "rb") as pipe:
        while True:
            ready, _, _ = select.select([pipe], [], [], timeout)
            if not ready:
                os.kill(pid, 9)
                break
            chunk = os.read(pipe.fileno(), 65536)
            if not chunk:
                break
            chunks.append(chunk)
    os.waitpid(pid, 0)
    output.seek(0)
    printed = output.read()
    if not chunks:
        raise AssertionError("the child in %s did not finish; it printed %r" % (name, printed))
    kind, value = pickle.loads(b"".join(chunks))
    if kind != "ok":
        raise AssertionError("in namespace %s:\n%s\nprinted: %r" % (name, value, printed))
    return value, printed


@pytest.fixture
def netns():
    pair = NetnsPair()
    if not pair.ok:
        pytest.skip(pair.skip_reason)
    yield pair
    pair.close()


# ---- A file whose tests were all skipped is reported as skipped ------------

_outcomes = {"passed": 0, "failed": 0, "skipped": 0}


def pytest_runtest_logreport(report):
    if report.when == "call" or report.outcome != "passed":
        _outcomes[report.outcome] = _outcomes.get(report.outcome, 0) + 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _outcomes["skipped"] > 0 and _outcomes["passed"] == 0 and _outcomes["failed"] == 0:
        session.exitstatus = 77
