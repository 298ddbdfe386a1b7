#!/usr/bin/env python3
"""The differential test: runs one section of the corpus of command lines
with the kestrum built from the baseline commit and with the one of this
build, each against a simulator of its own started the same way, and
compares what they did: the exit status, standard output and error, every
file left in the working directory and the requests the simulated devices
received. Only wall-clock figures are masked (see mask_stdout and
capture_text). A case that differs prints the command line and a unified
diff of the two.

    differential.py --corpus corpus.txt --section leaf.uart --old OLD --new NEW ...

Exit status: 0 when every case of the section ran the same, 1 when one
differed or could not run, 77 when every case was skipped (no baseline, no
privilege for the host views or the network namespaces).
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import random
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77

# The addresses of the veth pair, fixed so that the old and the new run see the same network.
HOST_IF, CHIP_IF = "kdiff0", "kdiff1"
HOST_MAC, CHIP_MAC = "020000000A01", "020000000B02"
NETNS_PREFIX = "kdiff-"

# UART ports in the shared port directory: one number for both runs of a case,
# drawn from a range the first-free numbering of other simulators rarely
# reaches. u253 to u255 stay free: tests (this corpus too) name them as ports
# without a device.
SHARED_PORTS = range(160, 253)
# With a private port directory a case's simulators take these.
VIEW_PORTS = (100, 101)


class Skip(Exception):
    pass


class CaseError(Exception):
    pass


# ---- The corpus -------------------------------------------------------------

class Case:
    def __init__(self, section, name, setup, words, line_number):
        self.section = section
        self.name = name
        self.words = words
        # Runs one after the other against the same simulators: the words split at ";".
        self.steps = [[]]
        for word in words:
            if word == ";":
                self.steps.append([])
            else:
                self.steps[-1].append(word)
        self.line_number = line_number
        self.sims = []          # (placeholder, medium, scenario) in order
        self.view = False       # run in a host view of the case's own
        self.stats_file = None  # the capture file whose records the statistics lines count
        self.links = []         # (number, target) in the private port directory
        self.timeout = 60
        self.polls = False        # the case polls for a time: how often a request repeats is the clock's
        self.i2c_library = False  # the virtual adapter library without a simulator behind it
        for item in setup.split(","):
            key, _, value = item.partition("=")
            if item == "-":
                continue
            if key in ("uart", "uart2", "i2c", "eth"):
                self.sims.append((key, "uart" if key == "uart2" else key, value or "default"))
            elif key == "view":
                self.view = True
            elif key == "stats":
                self.stats_file = value
            elif key == "link":
                number, _, target = value.partition(":")
                self.links.append((int(number), target))
            elif key == "i2clib":
                self.i2c_library = True
            elif key == "polls":
                self.polls = True
            elif key == "timeout":
                self.timeout = int(value)
            else:
                raise ValueError("line %d: unknown setup item %r" % (line_number, item))
        if self.links and not self.view:
            raise ValueError("line %d: link= goes with view" % line_number)
        placeholders = [p for p, _, _ in self.sims]
        if len(set(placeholders)) != len(placeholders):
            raise ValueError("line %d: a simulator named twice" % line_number)
        for word in words:
            for name in re.findall(r"\{([^}]*)\}", word):
                if name not in placeholders and not re.fullmatch(r"bytes:\d+", name):
                    raise ValueError("line %d: {%s} is no simulator of the case" % (line_number, name))

    def loads(self, step):
        """Whether run `step` is a LOAD, whose chip poll is brief."""
        return any(word.upper() == "LOAD" for word in self.steps[step])

    @property
    def needs_eth(self):
        return any(m == "eth" for _, m, _ in self.sims)


def read_corpus(path):
    """{section: [Case]} from the corpus file: '[section]' heads, then one
    case a line: name, setup, command words (shell quoting; a line ending in
    a backslash goes on on the next)."""
    sections = {}
    section = None
    pending = ""
    pending_line = 0
    with open(path) as corpus:
        for number, raw in enumerate(corpus, 1):
            line = raw.rstrip("\n")
            if not pending and (not line.strip() or line.lstrip().startswith("#")):
                continue
            if not pending:
                pending_line = number
            if line.endswith("\\"):
                pending += line[:-1] + " "
                continue
            line = pending + line
            pending = ""
            head = re.fullmatch(r"\s*\[([a-z0-9_.]+)\]\s*", line)
            if head:
                section = head.group(1)
                sections.setdefault(section, [])
                continue
            if section is None:
                raise ValueError("line %d: a case before the first section" % pending_line)
            words = shlex.split(line)
            if len(words) < 2:
                raise ValueError("line %d: a case needs a name and a setup" % pending_line)
            case = Case(section, words[0], words[1], words[2:], pending_line)
            if any(c.name == case.name for c in sections[section]):
                raise ValueError("line %d: case %s named twice" % (pending_line, case.name))
            sections[section].append(case)
    return sections


# ---- Processes --------------------------------------------------------------

def run(argv, timeout=30, **options):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **options)


def ip(*args):
    return run(["ip", *args]).returncode == 0


class Simulator:
    """kestrum-sim with its transcript; stop() ends it (its standard input closed)."""

    def __init__(self, tool, scenario, medium, folder, port_dir=None, port=None, launcher=(), interface=None):
        self.transcript = os.path.join(folder, "transcript.jsonl")
        self.stderr_path = os.path.join(folder, "sim-stderr.txt")
        args = [*launcher, tool, "--scenario", scenario, "--transcript", self.transcript]
        if medium == "uart":
            args.append("--uart")
        elif medium == "i2c":
            args.append("--i2c")
        else:
            args += ["--eth", interface]
        if port_dir:
            args += ["--port-dir", port_dir]
        if port is not None:
            args += ["--port", str(port)]
        self._buffer = b""
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        self.ready = self._line(10.0)
        words = self.ready.split()
        if len(words) < 3:
            self.stop()
            with open(self.stderr_path, errors="replace") as err:
                self.error = err.read().strip()
            self.ok = False
            return
        self.ok = True
        self.error = ""
        self.front, self.port, self.device = words[0], words[1], words[2]

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return ""
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return ""
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return ""
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode(errors="replace").strip()

    def sync(self):
        """Waits until the simulator has handled everything it received."""
        try:
            self.process.stdin.write(b"sync\n")
            self.process.stdin.flush()
        except OSError:
            return False
        while True:
            line = self._line(10.0)
            if line == "synced":
                return True
            if not line:
                return False

    def requests(self):
        """The requests that arrived, one line each: their frames in hex, and
        the calls that configured a virtual adapter ("call open 0", ...)."""
        lines = []
        try:
            with open(self.transcript) as transcript:
                for line in transcript:
                    if '"dir":"in"' in line and '"kind":"request"' in line:
                        frame = re.search(r'"hex":"([0-9A-Fa-f]*)"', line)
                        lines.append(frame.group(1) if frame else line.strip())
                    elif '"kind":"call"' in line:
                        note = re.search(r'"note":"([^"]*)"', line)
                        lines.append("call " + (note.group(1) if note else line.strip()))
        except OSError:
            pass
        return lines

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


_netns_counter = [0]
_netns_lock = threading.Lock()


def remove_stale_namespaces():
    """Namespaces of a differential run whose process no longer lives."""
    try:
        names = os.listdir("/run/netns")
    except OSError:
        return
    for name in names:
        match = re.fullmatch(NETNS_PREFIX + r"(\d+)-\d+-[hc]", name)
        if not match:
            continue
        try:
            os.kill(int(match.group(1)), 0)
        except ProcessLookupError:
            ip("netns", "delete", name)
        except PermissionError:
            pass


class NetnsPair:
    """Two network namespaces joined by a veth pair with fixed names and addresses:
    the host end, where kestrum runs, and the chip end, where the simulator serves."""

    def __init__(self):
        with _netns_lock:
            n = _netns_counter[0]
            _netns_counter[0] += 1
        base = "%s%d-%d" % (NETNS_PREFIX, os.getpid(), n)
        self.host_ns, self.chip_ns = base + "-h", base + "-c"
        self.made = []
        steps = [
            ("netns", "add", self.host_ns),
            ("netns", "add", self.chip_ns),
            ("-n", self.host_ns, "link", "add", HOST_IF, "mtu", "9000", "address", colons(HOST_MAC), "type", "veth",
             "peer", "name", CHIP_IF, "mtu", "9000", "address", colons(CHIP_MAC), "netns", self.chip_ns),
            # No link-local address: the kernel's own IPv6 chatter stays off the pair.
            ("-n", self.host_ns, "link", "set", HOST_IF, "addrgenmode", "none"),
            ("-n", self.chip_ns, "link", "set", CHIP_IF, "addrgenmode", "none"),
            ("-n", self.host_ns, "link", "set", HOST_IF, "up"),
            ("-n", self.chip_ns, "link", "set", CHIP_IF, "up"),
            ("-n", self.host_ns, "link", "set", "lo", "up"),
        ]
        for step in steps:
            r = run(["ip", *step])
            if r.returncode != 0:
                # Root without the network capabilities (a container, say): no privilege.
                self.close()
                raise Skip("cannot set up the veth pair: ip %s: %s" % (" ".join(step), r.stderr.decode().strip()))
            if step[0] == "netns":
                self.made.append(step[2])

    def close(self):
        for name in reversed(self.made):
            ip("netns", "delete", name)
        self.made = []


def colons(mac):
    return ":".join(mac[i:i + 2] for i in range(0, 12, 2))


# ---- Masks --------------------------------------------------------------------

STATISTICS = re.compile(r"(RIF statistics|RIF log statistics|FW log statistics|TBA log statistics): "
                        r"received (\d+) log entities \((\d+) log bytes\)(?: within -?\d+ seconds)?\n")
SIZE_LIMIT = re.compile(r"Log file size limit (-?\d+) \(actual (\d+)\) bytes achieved")
# Wall-clock figures in what kestrum prints, each replaced by a mark.
TIME_FIGURES = [
    (re.compile(r"Time elapsed: \d+\.\d{3} seconds"), "Time elapsed: <seconds> seconds"),
    (re.compile(r"Response receiving time \[ms\]: \d+ "), "Response receiving time [ms]: <ms> "),
    (re.compile(r"Beacon frame received \(\d+ ms\)"), "Beacon frame received (<ms> ms)"),
    (re.compile(r"Read flash status has failed for last \d+ ms, yet \d+ ms remaining"),
     "Read flash status has failed for last <ms> ms, yet <ms> ms remaining"),
    # A record that could not be saved: its length counts the escapes of its time stamp.
    (re.compile(r"Failed to save RIF log \d+ bytes: "), "Failed to save RIF log <record length> bytes: "),
]


def capture_records(data):
    """The records of a log capture file as (time stamp, message, escapes in
    the time stamp), and the bytes after the last whole record."""
    records = []
    at = 0
    while at + 1 < len(data) and data[at] == 0x1B and data[at + 1] == 0xAF:
        body = bytearray()
        escapes = 0
        i = at + 2
        complete = False
        while i + 1 < len(data):
            if data[i] != 0x1B:
                body.append(data[i])
                i += 1
            elif data[i + 1] == 0x1B:
                if len(body) < 8:
                    escapes += 1
                body.append(0x1B)
                i += 2
            elif data[i + 1] == 0xB0:
                complete = True
                i += 2
                break
            else:
                break
        if not complete or len(body) < 8:
            break
        records.append((bytes(body[:8]), bytes(body[8:]), escapes))
        at = i
    return records, data[at:]


def capture_text(data):
    """A capture file as lines, each record with its time stamp masked."""
    records, tail = capture_records(data)
    lines = ["log record: time <stamp>, message %d bytes: %s" % (len(message), message.hex().upper())
             for _, message, _ in records]
    if tail:
        lines += ["bytes after the last whole record:"] + hex_lines(tail)
    return lines


# The setup item stats=none: the records counted are in no file to be read
# (written to /dev/full, say), so their byte counts are masked.
UNREADABLE = "none"


def log_bytes(stats_file, stats_data, count, printed):
    """A byte count of log records as the printed one less the escapes that
    the time stamps of the first `count` records (None: all) of the capture
    file brought: what the wall clock added to it."""
    if count == 0:
        return str(printed)
    if stats_file == UNREADABLE:
        return "<bytes>"
    if stats_file is None:
        raise CaseError("kestrum printed a byte count of log records: the case names no stats=FILE")
    records, _ = capture_records(stats_data or b"")
    return str(printed - sum(escapes for _, _, escapes in records[:count]))


# LOAD polls the chip briefly, 100 ms a reply: a first reply that a busy
# machine makes later than that is asked again. The retries of a poll that
# then succeeded are the clock's; a poll that failed keeps all its lines.
BRIEF_POLL_RETRIES = re.compile(r"(?:Timeout reached while receiving (?:RIF|I2C|Ethernet) response \(100 ms elapsed\) \n"
                                r"Waiting 0 ms before next polling\. \d+/20 pollings remaining\n)+")
IDENTITY_READ = re.compile(r"7E[0-9A-F]{34}000C0001030000080000")


def mask_stdout(text, stats_file, stats_data, brief_poll=False):
    """Masks the wall-clock figures of kestrum's output: elapsed times, reply
    times, the seconds of the statistics lines (a line printed before a
    millisecond passed has none). The byte counts of the log statistics lose
    the escapes that the time stamps of their records brought (counted in the
    capture file the case names); the counts themselves stay."""
    for pattern, mark in TIME_FIGURES:
        text = pattern.sub(mark, text)
    retries = BRIEF_POLL_RETRIES.match(text) if brief_poll else None
    if retries and not text.startswith("Operation Failed - Polling chip failed\n", retries.end()):
        text = text[retries.end():]

    def statistics(match):
        label, entities, count = match.group(1), int(match.group(2)), match.group(3)
        if label != "TBA log statistics":  # TBA counters count hex digits, not records
            count = log_bytes(stats_file, stats_data, entities, int(count))
        return "%s: received %d log entities (%s log bytes) within <seconds> seconds\n" % (label, entities, count)

    text = STATISTICS.sub(statistics, text)

    def size_limit(match):
        actual = log_bytes(stats_file, stats_data, None, int(match.group(2)))
        return "Log file size limit %s (actual %s) bytes achieved" % (match.group(1), actual)

    return SIZE_LIMIT.sub(size_limit, text)


def hex_lines(data):
    return [data[i:i + 16].hex(" ").upper() for i in range(0, len(data), 16)] or ["(empty)"]


def visible_lines(text):
    """Output as lines for a diff: carriage returns and other control bytes shown."""
    shown = []
    for line in text.split("\n"):
        shown.append("".join(c if (" " <= c <= "~") else "\\r" if c == "\r" else "\\t" if c == "\t"
                             else "\\x%02x" % ord(c) for c in line))
    return shown


# ---- Running one side of a case ---------------------------------------------------

class Tools:
    def __init__(self, options):
        self.old = options.old
        self.new = options.new
        self.sim = options.sim
        self.host_view = options.host_view
        self.adapter_dir = options.i2c_adapter_dir
        self.scenario_dirs = options.scenarios
        self.fixtures = None
        self.root = os.geteuid() == 0 and shutil.which("ip") is not None
        self.views = self.root and run([self.host_view, "--", "/bin/true"]).returncode == 0

    def scenario_path(self, name):
        for folder in self.scenario_dirs:
            path = os.path.join(folder, name + ".json")
            if os.path.exists(path):
                return path
        raise CaseError("no scenario %s in %s" % (name, ", ".join(self.scenario_dirs)))

    def scenario(self, name, folder):
        """The scenario file of a setup item: NAME, or NAME+PATCH+... where each
        patch is a scenario whose keys go over the ones before it (objects
        merged key by key, fault lists joined), written into folder."""
        names = name.split("+")
        if len(names) == 1:
            return self.scenario_path(name)
        merged = {}
        for part in names:
            with open(self.scenario_path(part)) as f:
                patch = json.load(f)
            patch.pop("comment", None)
            for key, value in patch.items():
                if key == "faults" and key in merged:
                    merged[key] = merged[key] + value
                elif isinstance(value, dict) and isinstance(merged.get(key), dict):
                    merged[key] = {**merged[key], **value}
                else:
                    merged[key] = value
        path = os.path.join(folder, "scenario.json")
        with open(path, "w") as f:
            json.dump(merged, f)
        return path


def host_view_steps(stage, ports, netns, hide_host):
    """kestrum_host_view's steps: the private port directory, with a network
    namespace its interfaces, and with hide_host no serial device of the host."""
    steps = []
    if netns:
        steps += ["--netns", "/run/netns/" + netns]
    if hide_host:
        pts, full = os.path.join(stage, "pts"), os.path.join(stage, "full")
        os.makedirs(pts, exist_ok=True)
        open(full, "w").close()
        steps += ["--bind", "/dev/pts", pts, "--bind", "/dev/full", full, "--tmpfs", "/dev", "--mkdir", "/dev/pts",
                  "--bind", pts, "/dev/pts", "--bind", full, "/dev/full", "--tmpfs", "/sys"]
    if netns:
        sys_dir = os.path.join(stage, "sys")
        os.makedirs(sys_dir, exist_ok=True)
        steps += ["--sysfs", sys_dir]
        for folder in ("/sys/class", "/sys/class/net", "/sys/devices", "/sys/devices/virtual",
                       "/sys/devices/virtual/net"):
            steps += ["--mkdir", folder]
        steps += ["--bind", sys_dir + "/class/net", "/sys/class/net",
                  "--bind", sys_dir + "/devices/virtual/net", "/sys/devices/virtual/net"]
    return steps + ["--port-dir", ports]


def expand(word, words):
    """A word of the corpus with its placeholders filled in: the port words of
    the case's simulators, and {bytes:N}, N bytes in hex."""
    word = re.sub(r"\{bytes:(\d+)\}", lambda m: bytes(i * 7 & 0xFF for i in range(int(m.group(1)))).hex().upper(), word)
    return word.format(**words)


class Side:
    """What one binary did in one case."""

    def __init__(self):
        self.runs = []       # per step: (exit status, stdout, stderr)
        self.files = {}      # relative path -> bytes
        self.requests = {}   # placeholder -> [frame hex]
        self.words = {}      # placeholder -> the port word it stood for
        self.wall = 0.0


def run_side(tools, case, binary, folder, uart_ports):
    """Runs the case with one binary against simulators of its own. Where
    host views can be made, every run has one with a private port directory
    (no other program's simulators, and no other program at the case's);
    elsewhere the UART simulators link into the shared port directory."""
    private = tools.views
    side = Side()
    work = os.path.join(folder, "work")
    ports = os.path.join(folder, "ports")
    stage = os.path.join(folder, "stage")
    shutil.copytree(tools.fixtures, work)
    os.makedirs(ports, mode=0o700)
    os.chmod(ports, 0o700)
    os.makedirs(stage)
    for number, target in case.links:
        os.symlink(target, os.path.join(ports, "com%d" % number))

    sims = []
    pair = None
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    env.pop("KESTRUM_SIM_I2C_SOCKET", None)
    words = {}
    if case.i2c_library:
        env["LD_LIBRARY_PATH"] = tools.adapter_dir
        env["KESTRUM_SIM_I2C_SOCKET"] = os.path.join(folder, "no-simulator.sock")
    try:
        uart_index = 0
        for placeholder, medium, scenario in case.sims:
            sim_folder = os.path.join(folder, "sim-" + placeholder)
            os.makedirs(sim_folder)
            path = tools.scenario(scenario, sim_folder)
            if medium == "uart":
                port = uart_ports[uart_index]
                uart_index += 1
                sim = Simulator(tools.sim, path, medium, sim_folder, ports if private else None, port)
            elif medium == "i2c":
                i2c_dir = os.path.join(sim_folder, "ports")
                os.makedirs(i2c_dir, mode=0o700)
                sim = Simulator(tools.sim, path, medium, sim_folder, i2c_dir)
            else:
                pair = NetnsPair()
                sim = Simulator(tools.sim, path, medium, sim_folder, launcher=["ip", "netns", "exec", pair.chip_ns],
                                interface=CHIP_IF)
            sims.append((placeholder, sim))
            if not sim.ok:
                if medium == "uart" and "is taken" in sim.error:
                    raise PortTaken(sim.error)
                raise CaseError("kestrum-sim (%s, %s) did not start: %s" % (medium, scenario, sim.error))
            if medium == "uart":
                words[placeholder] = sim.port
            elif medium == "i2c":
                env["LD_LIBRARY_PATH"] = sim.device
                env["KESTRUM_SIM_I2C_SOCKET"] = sim.port
                words[placeholder] = "i28"
            else:
                if sim.device != CHIP_MAC:
                    raise CaseError("the simulator sends from %s, not %s" % (sim.device, CHIP_MAC))
                words[placeholder] = "e0-" + CHIP_MAC

        side.words = words
        for step in case.steps:
            argv = [binary, *[expand(word, words) for word in step]]
            if private:
                argv = [tools.host_view, *host_view_steps(stage, ports, pair.host_ns if pair else None, case.view),
                        "--", *argv]
            elif pair:
                argv = ["ip", "netns", "exec", pair.host_ns, *argv]
            started = time.monotonic()
            try:
                r = subprocess.run(argv, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=case.timeout)
            except subprocess.TimeoutExpired:
                raise CaseError("%s did not end within %d s" % (binary, case.timeout))
            side.wall += time.monotonic() - started
            stderr = r.stderr.decode("latin-1")
            if private and r.returncode == SKIPPED and stderr.startswith("kestrum_host_view: "):
                raise Skip("no host view: " + stderr.strip())
            side.runs.append((r.returncode, r.stdout.decode("latin-1"), stderr))
            for _, sim in sims:
                sim.sync()
        for placeholder, sim in sims:
            if not sim.sync():
                raise CaseError("kestrum-sim (%s) did not answer sync" % placeholder)
            side.requests[placeholder] = sim.requests()
    finally:
        for _, sim in sims:
            sim.stop()
        if pair:
            pair.close()

    for top, _, files in os.walk(work):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                side.files[os.path.relpath(path, work)] = f.read()
    return side


class PortTaken(Exception):
    pass


def artifacts(case, side, inputs):
    """What is compared: name -> lines. Input files left as they were are named only."""
    stats_data = side.files.get(case.stats_file) if case.stats_file else None
    out = {}
    for number, (status, stdout, stderr) in enumerate(side.runs, 1):
        step = "" if len(side.runs) == 1 else " of run %d" % number
        out["exit status" + step] = [str(status)]
        out["stdout" + step] = visible_lines(mask_stdout(stdout, case.stats_file, stats_data, case.loads(number - 1)))
        out["stderr" + step] = visible_lines(stderr)
    for path in sorted(side.files):
        data = side.files[path]
        if inputs.get(path) == data:
            out["file " + path] = ["(the input file, unchanged)"]
        elif ".cap" in os.path.basename(path):
            out["file " + path] = capture_text(data)
        else:
            try:
                out["file " + path] = visible_lines(data.decode("ascii"))
            except UnicodeDecodeError:
                out["file " + path] = hex_lines(data)
    for placeholder, frames in side.requests.items():
        if case.polls:
            frames = [frame for i, frame in enumerate(frames) if i == 0 or frames[i - 1] != frame]
            name = "requests received by the %s simulator, repeats in a row counted once" % placeholder
        elif any(case.loads(i) for i in range(len(case.steps))):
            frames = [frame for i, frame in enumerate(frames)
                      if i == 0 or frames[i - 1] != frame or not IDENTITY_READ.fullmatch(frame)]
            name = "requests received by the %s simulator, identity reads in a row counted once" % placeholder
        else:
            name = "requests received by the %s simulator" % placeholder
        out[name] = frames
    return out


def run_case(tools, case, keep, show):
    """Runs the case with both binaries; returns (verdict, report text)."""
    if case.needs_eth and not tools.root:
        return "skip", "needs root and the ip tool for network namespaces"
    if case.view and not tools.views:
        return "skip", "needs root for a host view of its own (mount namespaces)"
    base = tempfile.mkdtemp(prefix="kestrum-diff-%s-" % case.name)
    try:
        uart_count = sum(1 for _, m, _ in case.sims if m == "uart")
        shared_dir = "/tmp/kestrum-%d" % os.getuid()
        for attempt in range(10):
            if tools.views:
                uart_ports = VIEW_PORTS[:uart_count]
            else:
                free = [n for n in SHARED_PORTS if not os.path.lexists("%s/com%d" % (shared_dir, n))]
                uart_ports = random.sample(free, uart_count)
            try:
                sides = {}
                for name, binary in (("old", tools.old), ("new", tools.new)):
                    folder = os.path.join(base, "%d-%s" % (attempt, name))
                    os.makedirs(folder)
                    sides[name] = run_side(tools, case, binary, folder, uart_ports)
                break
            except PortTaken:
                continue
        else:
            return "fail", "no free UART port number in ten attempts"
        old, new = artifacts(case, sides["old"], tools.inputs), artifacts(case, sides["new"], tools.inputs)
        report = []
        for name in sorted(set(old) | set(new), key=lambda n: (n.startswith(("file ", "requests ")), n)):
            a, b = old.get(name), new.get(name)
            if a == b:
                continue
            if a is None or b is None:
                report.append("%s: only the %s binary left it" % (name, "new" if a is None else "old"))
                report += ["  " + line for line in (a or b)]
                continue
            report += difflib.unified_diff(a, b, "old: " + name, "new: " + name, lineterm="")
        wall = "[%.1f s + %.1f s]" % (sides["old"].wall, sides["new"].wall)
        if report and sides["new"].words:
            wall += " " + ", ".join("{%s} = %s" % item for item in sorted(sides["new"].words.items()))
        if show:
            for name, lines in new.items():
                if lines != ["(the input file, unchanged)"]:
                    if "Usage:" in lines:
                        lines = lines[:lines.index("Usage:") + 1] + ["(the usage text)"]
                    wall += "\n    %s:\n" % name + "\n".join("      " + line for line in lines)
        if report:
            return "fail", wall + "\n" + "\n".join(report)
        return "pass", wall
    except Skip as reason:
        return "skip", str(reason)
    except CaseError as error:
        return "fail", "could not run: %s" % error
    finally:
        if keep:
            print("kept %s for %s" % (base, case.name), flush=True)
        else:
            shutil.rmtree(base, ignore_errors=True)


def quoted(word):
    """A word of the corpus as a shell would need it, placeholders left as they are."""
    return word if re.fullmatch(r"[\w@%+=:,./{};-]+", word) else shlex.quote(word)


def make_fixtures(make_hex_image, files_dir, target):
    """The input files of every case: *.desc become images (tools/make_hex_image),
    other files are copied."""
    os.makedirs(target)
    for name in sorted(os.listdir(files_dir)):
        source = os.path.join(files_dir, name)
        if name.endswith(".desc"):
            r = run([make_hex_image, source, os.path.join(target, name[:-len(".desc")])])
            if r.returncode != 0:
                raise CaseError("make_hex_image %s: %s" % (name, r.stderr.decode().strip()))
        else:
            shutil.copy(source, os.path.join(target, name))


def baseline_binary(baseline_dir, commit_file):
    """The kestrum of the baseline commit, or Skip with the reason it is not there."""
    with open(commit_file) as f:
        commit = next(line.strip() for line in f if line.strip() and not line.startswith("#"))
    binary = os.path.join(baseline_dir, commit, "build", "kestrum")
    if os.access(binary, os.X_OK):
        return binary, commit
    marker = os.path.join(baseline_dir, "unavailable")
    if os.path.exists(marker):
        with open(marker) as f:
            raise Skip("no baseline binary: " + f.read().strip())
    raise CaseError("the baseline binary %s was not built (ctest runs differential.baseline first)" % binary)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--section", required=True)
    parser.add_argument("--files", required=True, help="the folder of the cases' input files")
    parser.add_argument("--scenarios", required=True, action="append", help="folders of scenarios, searched in order")
    parser.add_argument("--baseline-dir", required=True)
    parser.add_argument("--baseline-commit", required=True, help="the file that names the baseline commit")
    parser.add_argument("--old", help="the old binary (default: the baseline build)")
    parser.add_argument("--new", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--host-view", required=True)
    parser.add_argument("--make-hex-image", required=True)
    parser.add_argument("--i2c-adapter-dir", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--case", action="append", help="run only these cases")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders")
    parser.add_argument("--show", action="store_true", help="print what the new binary did in every case")
    options = parser.parse_args()

    sections = read_corpus(options.corpus)
    if options.section not in sections:
        print("no section [%s] in %s" % (options.section, options.corpus))
        return 1
    cases = [c for c in sections[options.section] if not options.case or c.name in options.case]
    try:
        if not options.old:
            options.old, commit = baseline_binary(options.baseline_dir, options.baseline_commit)
            print("baseline: kestrum of %s" % commit, flush=True)
    except Skip as reason:
        print("SKIPPED: %s" % reason)
        return SKIPPED
    except CaseError as error:
        print("FAILED: %s" % error)
        return 1

    tools = Tools(options)
    if tools.root:
        remove_stale_namespaces()
    scratch = tempfile.mkdtemp(prefix="kestrum-diff-fixtures-")
    try:
        tools.fixtures = os.path.join(scratch, "files")
        make_fixtures(options.make_hex_image, options.files, tools.fixtures)
        tools.inputs = {}
        for name in os.listdir(tools.fixtures):
            with open(os.path.join(tools.fixtures, name), "rb") as f:
                tools.inputs[name] = f.read()
        started = time.monotonic()
        verdicts = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            futures = {pool.submit(run_case, tools, case, options.keep, options.show): case for case in cases}
            for future in concurrent.futures.as_completed(futures):
                case = futures[future]
                verdict, text = future.result()
                verdicts[case.name] = verdict
                command = " ".join(quoted(w) for w in case.words)
                if verdict == "pass":
                    print("same     %-28s %s   %s" % (case.name, command, text), flush=True)
                elif verdict == "skip":
                    print("SKIPPED  %-28s %s: %s" % (case.name, command, text), flush=True)
                else:
                    print("DIFFERS  %-28s (corpus line %d)\n  kestrum %s\n%s\n" %
                          (case.name, case.line_number, command, text), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    counts = {v: sum(1 for x in verdicts.values() if x == v) for v in ("pass", "fail", "skip")}
    print("%d cases: %d the same, %d differ or failed, %d skipped, in %.1f s" %
          (len(cases), counts["pass"], counts["fail"], counts["skip"], time.monotonic() - started))
    if counts["fail"]:
        return 1
    if counts["skip"] == len(cases):
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
