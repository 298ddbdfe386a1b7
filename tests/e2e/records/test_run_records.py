"""Records of the runs every command shares: the fields of the run itself,
a command that needs no port, a command line that does not parse, and a
report file that cannot be written."""

import os
import subprocess

import pytest

from conftest import KESTRUM, printed_text, read_records, run_kestrum

PACKET = "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006"


def test_a_run_without_a_port_is_recorded(report_file):
    run = run_kestrum(report_file, "ZEQPARSE", PACKET)
    assert run.status == 0
    record = run.record
    assert record["command"] == "ZEQPARSE"
    assert record["port"] is None and record["error"] is None and record["ports"] == []
    assert record["output"].startswith("ZEQ code: 00000000 (OK)\n")
    assert record["kestrum_version"] == os.environ.get("KESTRUM_VERSION", record["kestrum_version"])


def test_the_same_run_prints_the_same_without_a_report(report_file):
    plain = subprocess.run([KESTRUM, "ZEQPARSE", PACKET], stdout=subprocess.PIPE)
    run = run_kestrum(report_file, "ZEQPARSE", PACKET)
    assert run.stdout == plain.stdout and run.status == plain.returncode


@pytest.mark.parametrize("words", [
    ["ZEQGET"],                      # arguments missing
    ["u0", "NOSUCH"],                # no such command
    ["/nosuchoption", "ZEQPARSE", PACKET],
])
def test_a_command_line_that_does_not_parse_writes_no_record(report_file, words):
    completed = subprocess.run([KESTRUM, "/report", report_file, *words], stdout=subprocess.PIPE)
    plain = subprocess.run([KESTRUM, *words], stdout=subprocess.PIPE)
    assert completed.returncode == plain.returncode == 255
    assert completed.stdout == plain.stdout
    assert not os.path.exists(report_file)


def test_report_as_the_last_option_word_is_a_usage_error(report_file):
    completed = subprocess.run([KESTRUM, "/report"], stdout=subprocess.PIPE)
    assert completed.returncode == 255
    assert b"Failed to parse argument '/report'\n" in completed.stdout


@pytest.mark.parametrize("where, reason", [
    ("missing folder", "No such file or directory"),
    ("folder", "Is a directory"),
    ("full device", "No space left on device"),
])
def test_a_report_that_cannot_be_written_fails_the_run(tmp_path, where, reason):
    path = {"missing folder": str(tmp_path / "no-such-folder" / "runs.jsonl"),
            "folder": str(tmp_path),
            "full device": "/dev/full"}[where]
    completed = subprocess.run([KESTRUM, "/report", path, "ZEQPARSE", PACKET], stdout=subprocess.PIPE)
    plain = subprocess.run([KESTRUM, "ZEQPARSE", PACKET], stdout=subprocess.PIPE)
    assert completed.returncode == 2
    assert completed.stdout == plain.stdout + ("Failed to write run report '%s': %s\n" % (path, reason)).encode()


def test_a_failing_run_keeps_its_status_when_its_record_is_written(report_file):
    run = run_kestrum(report_file, "ZEQPARSE", "7E00")
    assert run.status == 2 and run.record["exit_status"] == 2


def test_records_are_appended(report_file):
    for _ in range(3):
        run_kestrum(report_file, "ZEQPARSE", PACKET)
    assert len(read_records(report_file)) == 3


def test_bytes_that_are_not_utf8_become_their_characters():
    assert printed_text(b"a\xe9b\xc3\xa9\xff") == "a\u00e9b\u00e9\u00ff"


def test_a_record_of_many_kilobytes_is_written_whole(report_file):
    # Every control character takes six bytes in JSON: the line is far
    # longer than a short record's room.
    filler = "\x01" * 20000
    run = run_kestrum(report_file, "/o", filler, "ZEQPARSE", PACKET)
    assert run.status == 0
    assert run.record["argv"][3] == filler
    assert os.path.getsize(report_file) > 6 * len(filler)
