"""session_bench: many requests through one session of the Python package
against as many complete `kestrum ZEQGET` runs.

1000 firmware identity reads (leaf 00010300, 8 bytes) through one session
(open, the reads, close) against 1000 runs of `kestrum <port> ZEQGET 00010300
8` one after the other, on the same port of the chip simulator: over the
pseudo-terminal, and over Ethernet with the chip's MAC given on a veth pair
between two network namespaces (root only; skipped otherwise). Each side is
timed several times; the figures are the medians and the median of the
per-run ratios (runs / session).

Run build/release/bench/session_bench [--count N] [--runs N] [--no-ethernet];
it sets the paths of the build itself.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ["KESTRUM_SOURCE_DIR"], "tests", "python"))

import kestrum  # noqa: E402
from conftest import NetnsPair, Simulator, run_in_netns  # noqa: E402

KESTRUM_BIN = os.environ["KESTRUM_BIN"]
SCENARIO = os.path.join(os.environ["KESTRUM_SOURCE_DIR"], "sim", "scenarios", "default.json")
IDENTITY = bytes.fromhex("C011510600000006")


def session_reads(port, count):
    """Seconds for one session: open, count identity reads, close."""
    started = time.perf_counter()
    with kestrum.open(port) as chip:
        for _ in range(count):
            if chip.identity().raw != IDENTITY:
                raise RuntimeError("unexpected identity")
    return time.perf_counter() - started


def command_runs(port, count):
    """Seconds for count complete kestrum runs, one after the other."""
    expected = b"ZEQ code: 00000000 (OK)\nValue: C011510600000006\n"
    started = time.perf_counter()
    for _ in range(count):
        out = subprocess.run([KESTRUM_BIN, port, "ZEQGET", "00010300", "8"], stdout=subprocess.PIPE).stdout
        if out != expected:
            raise RuntimeError("unexpected kestrum output: %r" % out)
    return time.perf_counter() - started


def measure(port, count, runs):
    sessions, commands, ratios = [], [], []
    for _ in range(runs):
        s = session_reads(port, count)
        c = command_runs(port, count)
        sessions.append(s)
        commands.append(c)
        ratios.append(c / s)
    return sessions, commands, ratios


def report(label, count, sessions, commands, ratios):
    print("%-9s one session %8.3f s (%6.0f reads/s)   %d kestrum runs %8.3f s (%6.0f runs/s)   ratio %6.1f"
          "   [ratios %s]" % (label, statistics.median(sessions), count / statistics.median(sessions), count,
                               statistics.median(commands), count / statistics.median(commands),
                               statistics.median(ratios), " ".join("%.1f" % r for r in ratios)))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1000, help="identity reads / kestrum runs per side")
    parser.add_argument("--runs", type=int, default=3, help="timed runs of each side")
    parser.add_argument("--no-ethernet", action="store_true", help="only the pseudo-terminal")
    args = parser.parse_args()
    print("session_bench: %d identity reads, median of %d runs, load average %.1f" % (
        args.count, args.runs, os.getloadavg()[0]))

    sim = Simulator(SCENARIO, "--uart")
    try:
        report("pty", args.count, *measure(sim.port, args.count, args.runs))
    finally:
        sim.stop()

    if args.no_ethernet:
        return 0
    net = NetnsPair()
    if not net.ok:
        print("ethernet  skipped: %s" % net.skip_reason)
        return 0
    try:
        sim = Simulator(SCENARIO, "--eth", net.chip_if, launcher=net.chip_launcher())
        try:
            port = "e0-" + sim.device
            figures, _ = run_in_netns(net.host_ns, lambda: measure(port, args.count, args.runs), timeout=3600)
            report("ethernet", args.count, *figures)
        finally:
            sim.stop()
    finally:
        net.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
