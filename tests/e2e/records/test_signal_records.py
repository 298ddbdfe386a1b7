"""A run that SIGINT or SIGTERM ends still leaves its record, and ends by
the signal as it would have without one; a capture that the signal stops
ends as it always does."""

import os
import signal
import subprocess
import time

import pytest

from conftest import KESTRUM, firmware, flash_chip, printed_text, read_records, scenario

# A burn of this image takes about 3.3 s over the paced line.
FIRMWARE = firmware(0x8000)
PACED_CHIP = flash_chip(baud=115200)


def wait_for_output(process, needle, timeout=30.0):
    """Reads the process's stdout until needle has arrived; returns what came."""
    seen = b""
    deadline = time.monotonic() + timeout
    os.set_blocking(process.stdout.fileno(), False)
    while needle not in seen and time.monotonic() < deadline:
        chunk = process.stdout.read()
        if chunk:
            seen += chunk
        else:
            time.sleep(0.01)
    assert needle in seen, seen
    return seen


def finish(process, seen, timeout=30.0):
    process.wait(timeout)
    os.set_blocking(process.stdout.fileno(), True)
    return seen + process.stdout.read()


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_mid_burn_ends_the_run_by_it_after_its_record(start_sim, make_image, report_file, signal_number):
    sim = start_sim(PACED_CHIP, "--uart")
    image = make_image(FIRMWARE)
    argv = ["/report", report_file, sim.port, "BURN", "3", image]
    process = subprocess.Popen([KESTRUM, *argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = wait_for_output(process, b"%")
    started = time.monotonic()
    process.send_signal(signal_number)
    printed = finish(process, seen)
    assert time.monotonic() - started < 5.0
    assert process.returncode == -signal_number
    [record] = read_records(report_file)
    assert record["argv"] == argv
    assert record["signal"] == signal.Signals(signal_number).name
    assert record["exit_status"] == 128 + signal_number
    assert record["error"]["stage"] == "signal"
    assert record["port"]["word"] == sim.port
    # Nothing is printed once the signal came, and the record has all of it.
    assert record["output"] == printed_text(printed)
    assert process.stderr.read() == b""


def test_a_second_signal_ends_the_process_at_once(start_sim, make_image, report_file):
    sim = start_sim(PACED_CHIP, "--uart")
    image = make_image(FIRMWARE)
    process = subprocess.Popen([KESTRUM, "/report", report_file, sim.port, "BURN", "3", image],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = wait_for_output(process, b"%")
    process.send_signal(signal.SIGTERM)
    process.send_signal(signal.SIGTERM)
    finish(process, seen)
    assert process.returncode == -signal.SIGTERM
    # Whether the first signal's record made it depends on timing; a line
    # that is there is whole.
    assert len(read_records(report_file)) <= 1 if os.path.exists(report_file) else True


def test_a_capture_stopped_by_sigint_ends_as_it_does_and_is_recorded(start_sim, report_file, tmp_path):
    sim = start_sim(scenario("default.json"), "--uart")
    log = str(tmp_path / "capture.log")
    process = subprocess.Popen([KESTRUM, "/report", report_file, "/rif-log-file", log, sim.port, "MONITOR"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    printed = finish(process, b"")
    assert process.returncode == 0
    [record] = read_records(report_file)
    assert record["signal"] is None and record["exit_status"] == 0
    assert record["output"] == printed_text(printed)
