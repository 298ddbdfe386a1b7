"""kestrum-report on report files written by real kestrum runs against the
simulator, on the library's records saved by a program, and on a crafted
file with every kind of line it must tolerate."""

import csv
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import kestrum
from conftest import firmware, flash_chip
from test_typing import readme_record_examples

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
KESTRUM_BIN = os.environ.get("KESTRUM_BIN", "")
# The launcher the Debian package installs as /usr/bin/kestrum-report.
LAUNCHER = os.path.join(SOURCE, "packaging", "kestrum-report")
LEAF_CHIP = json.dumps({"chips": [{"identity": "C011510600000006",
                                   "leaves": [{"address": "0x00000104", "value": "01020304"}]}]})
HEADER = ["TIME", "HOST", "PORT", "COMMAND", "CHIP", "STATUS", "DURATION", "ERROR"]


def report(*args, stdin=""):
    """kestrum-report with args: (exit status, stdout, stderr)."""
    done = subprocess.run([sys.executable, LAUNCHER, *args], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, encoding="utf-8", timeout=60)
    return done.returncode, done.stdout, done.stderr


def table(out):
    """The table's rows as lists of cells (split at runs of two spaces or more), the header checked."""
    lines = out.splitlines()
    assert lines[0].split() == HEADER
    starts = [lines[0].index(name) for name in HEADER]
    rows = []
    for line in lines[1:]:
        cells = [line[start:end].strip() for start, end in zip(starts, starts[1:] + [None])]
        rows.append(dict(zip(HEADER, cells)))
    return rows


def kestrum_run(report_file, *words):
    return subprocess.run([KESTRUM_BIN, "/report", str(report_file), *words], stdout=subprocess.PIPE,
                          timeout=60).returncode


def test_a_report_of_real_runs(start_sim, tmp_path):
    sim = start_sim(LEAF_CHIP, "--uart")
    runs = tmp_path / "runs.jsonl"
    assert kestrum_run(runs, sim.port, "ZEQGET", "00000104", "4") == 0
    assert kestrum_run(runs, sim.port, "ZEQGET", "12345678", "4") == 2
    assert kestrum_run(runs, "u254", "ZEQGET", "00000104", "4") == 2
    with open(runs, "a") as out:
        out.write("a line cut by a full disk {\"format_versi\n")
    records = [json.loads(line) for line in runs.read_text().splitlines()[:3]]

    status, out, err = report(str(runs))
    assert status == 0
    assert err == "kestrum-report: %s: 1 line is not a run record (line 4), skipped\n" % runs
    rows = table(out)
    assert [(r["PORT"], r["COMMAND"], r["STATUS"]) for r in rows] == [
        (sim.port, "ZEQGET", "0"), (sim.port, "ZEQGET", "2"), ("u254", "ZEQGET", "2")]
    assert [r["TIME"] for r in rows] == [r["time"] for r in records]
    assert rows[0]["HOST"] == records[0]["host"] and rows[0]["ERROR"] == ""
    assert rows[0]["DURATION"] == "%d ms" % records[0]["duration_ms"]
    assert rows[1]["ERROR"] == "result (HostIf command not supported)"
    assert rows[2]["ERROR"] == "port_open"

    assert [r["STATUS"] for r in table(report("--failed", str(runs))[1])] == ["2", "2"]
    assert [r["PORT"] for r in table(report("--port", "u254", str(runs))[1])] == ["u254"]
    assert table(report("--since", "2999-01-01", str(runs))[1]) == []
    assert len(table(report("--since", records[1]["time"], str(runs))[1])) == 2

    status, out, _ = report("--csv", "--failed", str(runs))
    assert status == 0
    rows = list(csv.DictReader(io.StringIO(out)))
    assert [(r["port"], r["exit_status"], r["duration_ms"]) for r in rows] == [
        (r["port"]["word"], str(r["exit_status"]), str(r["duration_ms"])) for r in records[1:]]


def test_the_librarys_records_saved_by_a_program(start_sim, tmp_path):
    sim = start_sim(LEAF_CHIP, "--uart")
    saved = tmp_path / "library.jsonl"
    with kestrum.open(sim.port) as chip, open(saved, "w") as out:
        out.write(json.dumps(chip.identity().record) + "\n")
        try:
            chip.get(0x12345678, 4)
        except kestrum.ZeqError as refused:
            out.write(json.dumps(refused.record) + "\n")
    rows = table(report(str(saved))[1])
    assert [(r["COMMAND"], r["CHIP"], r["STATUS"]) for r in rows] == [
        ("ZEQGET", "C011510600000006", "0"), ("ZEQGET", "", "2")]


def record(time, port, status=0, **more):
    fields = {"format_version": 1, "time": time, "host": "station-1", "argv": [], "command": "ZEQGET",
              "exit_status": status, "signal": None, "duration_ms": 7, "port": {"word": port} if port else None,
              "chip": None, "ports": [], "error": None}
    fields.update(more)
    return json.dumps(fields)


CRAFTED = "\n".join([
    record("2026-12-18T08:00:00.000Z", "u100"),
    "",
    "not json at all",
    "[1, 2, 3]",
    '{"time": "2026-12-18T08:00:00.000Z"}',
    record("2026-12-18T09:30:00.250Z", "u101", 130, signal="SIGINT", command="BURN",
           error={"stage": "signal", "code": None, "code_name": None, "timed_out": False}),
    record("2026-12-18T10:00:00.000Z", None, 2, command="MULTIPORT-ZEQGET",
           ports=[{"port": {"word": "u100"}}, {"port": {"word": "i28"}}],
           error={"stage": "exchange", "code": -15, "code_name": "Exchange error", "timed_out": True}),
    record("2026-12-18T11:00:00.000Z", "e0", chip={"identity": "5011510600000006"}, command="VERIFY"),
    '{"format_version": 1, "time": "2026-12-18T12:00:00.000Z", "command": "ZEQ\u00e9", "note": "a field of later"}',
    "{broken",
]) + "\n"


@pytest.mark.parametrize("args,ports", [
    ((), ["u100", "u101", "u100,i28", "e0", ""]),
    (("--failed",), ["u101", "u100,i28"]),
    (("--port", "u100"), ["u100", "u100,i28"]),
    (("--port", "i28", "--failed"), ["u100,i28"]),
    (("--since", "2026-12-18T09:30:00.250Z"), ["u101", "u100,i28", "e0", ""]),
    (("--since", "2026-12-18T10:30:00+01:00"), ["u101", "u100,i28", "e0", ""]),
    (("--since", "2026-12-18T10:00"), ["u100,i28", "e0", ""]),
    (("--since", "2026-12-19"), []),
])
def test_filters_on_a_crafted_file(tmp_path, args, ports):
    crafted = tmp_path / "crafted.jsonl"
    crafted.write_text(CRAFTED, encoding="utf-8")
    status, out, err = report(*args, str(crafted))
    assert status == 0
    assert err == ("kestrum-report: %s: 4 lines are not a run record (lines 3, 4, 5, 10), skipped\n" % crafted)
    assert [r["PORT"] for r in table(out)] == ports


def test_the_cells_of_a_crafted_file():
    status, out, err = report("-", stdin=CRAFTED)
    assert status == 0 and err.startswith("kestrum-report: standard input: 4 lines are not")
    rows = table(out)
    assert rows[1]["STATUS"] == "130 SIGINT" and rows[1]["ERROR"] == "signal"
    assert rows[2]["ERROR"] == "exchange (Exchange error) timed out"
    assert rows[3]["CHIP"] == "5011510600000006" and rows[3]["COMMAND"] == "VERIFY"
    assert rows[4]["COMMAND"] == "ZEQ\u00e9" and rows[4]["STATUS"] == ""
    status, out, _ = report("--csv", stdin=CRAFTED)
    parsed = list(csv.reader(io.StringIO(out)))
    assert parsed[0] == ["time", "host", "port", "command", "chip", "exit_status", "duration_ms", "error"]
    assert parsed[3] == ["2026-12-18T10:00:00.000Z", "station-1", "u100,i28", "MULTIPORT-ZEQGET", "", "2", "7",
                         "exchange (Exchange error) timed out"]


def test_unreadable_files_and_bad_arguments(tmp_path):
    good = tmp_path / "good.jsonl"
    good.write_text(record("2026-12-18T08:00:00.000Z", "u100") + "\n")
    status, out, err = report(str(tmp_path / "missing.jsonl"), str(good))
    assert status == 1 and [r["PORT"] for r in table(out)] == ["u100"]
    assert err == "kestrum-report: cannot read %s: No such file or directory\n" % (tmp_path / "missing.jsonl")
    status, out, err = report("--since", "yesterday", str(good))
    assert status == 2 and out == "" and "not an ISO 8601 time: 'yesterday'" in err
    status, _, err = report("--bogus")
    assert status == 2 and "unrecognized arguments: --bogus" in err
    # Nothing but the header for an empty input; a reader that goes away early ends it quietly.
    assert report(stdin="") == (0, "  ".join(HEADER) + "\n", "")
    many = "".join(record("2026-12-18T08:00:%02d.000Z" % (i % 60), "u100") + "\n" for i in range(20000))
    many_file = tmp_path / "many.jsonl"
    many_file.write_text(many)
    done = subprocess.run("%s %s %s | head -n 2" % (sys.executable, LAUNCHER, many_file), shell=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert len(done.stdout.splitlines()) == 2 and done.stderr == ""


def readme_shell_lines(tool):
    """The README's command lines of run records that start with `tool`: its ```sh blocks and indented lines."""
    text = open(os.path.join(SOURCE, "README.md")).read()
    section = re.search(r"^### From programs and scripts\n(.*?)(?=^##)", text, re.M | re.S).group(1)
    return [line.strip() for line in section.splitlines() if line.strip().startswith(tool + " ")]


def test_the_readmes_jq_and_sqlite_lines(start_sim, make_image, tmp_path):
    sims = [start_sim(flash_chip(), "--uart") for _ in range(2)]
    shutil.copy(make_image(firmware(0x400)), tmp_path / "fw.hex")
    runs = tmp_path / "runs.jsonl"
    for sim in sims:
        assert subprocess.run([KESTRUM_BIN, "/report", str(runs), sim.port, "BURN", "3", "fw.hex"], cwd=tmp_path,
                              stdout=subprocess.PIPE, timeout=60).returncode == 0
    assert kestrum_run(runs, "u254", "ZEQGET", "00000104", "4") == 2
    with open(runs, "a") as out:
        out.write('{"format_version": 1, "cut')
    records = [json.loads(line) for line in runs.read_text().splitlines()[:3]]
    sha256 = hashlib.sha256((tmp_path / "fw.hex").read_bytes()).hexdigest().upper()

    def shell(line):
        done = subprocess.run(line, shell=True, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=60)
        assert done.returncode == 0 and done.stderr == "", (line, done.stderr)
        return done.stdout

    failed, images, durations = readme_shell_lines("jq")
    assert [json.loads(line) for line in shell(failed).splitlines()] == [
        {"time": records[2]["time"], "port": "u254", "command": "ZEQGET", "error": records[2]["error"]}]
    assert [line.split("\t") for line in shell(images).splitlines()] == [
        [sim.port, (r["chip"] or {}).get("identity", "-"), "burn", "fw.hex", sha256, "0"]
        for sim, r in zip(sims, records)]
    per_command = {entry["command"]: entry for entry in json.loads(shell(durations))}
    assert per_command["BURN"]["runs"] == 2 and per_command["ZEQGET"]["runs"] == 1
    assert per_command["BURN"]["max_ms"] == max(r["duration_ms"] for r in records[:2])

    (importer,) = [block for block in readme_record_examples() if "sqlite3" in block]
    (tmp_path / "import_runs.py").write_text(importer)
    for _ in range(2):  # again: nothing is added twice
        assert subprocess.run([sys.executable, "import_runs.py"], cwd=tmp_path, timeout=60).returncode == 0
    burns, failures = readme_shell_lines("sqlite3")
    assert sorted(line.split("|")[:3] for line in shell(burns).splitlines()) == sorted(
        [sim.port, (r["chip"] or {}).get("identity", ""), "1"] for sim, r in zip(sims, records))
    assert [line.split("|") for line in shell(failures).splitlines()] == [
        [records[2]["time"], "u254", "ZEQGET", "port_open"]]
