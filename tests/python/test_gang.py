"""flash_many: one image on many boards at once, one result per board, a
failing board never stopping the others, and the boards really side by side."""

import shutil
import subprocess
import sys
import time

import pytest

import kestrum
from conftest import firmware, flash_chip
from test_typing import readme_python_examples

IDENTITY = bytes.fromhex("C011510600000006")
# At 115200 baud a burn of FIRMWARE takes about 0.85 s, its verify as long.
FIRMWARE = firmware(0x2000)
BAUD = 115200


def test_every_board_gets_its_result(start_sim, make_image):
    good = [start_sim(flash_chip(baud=BAUD), "--uart") for _ in range(3)]
    other_chip = start_sim(flash_chip("5011510600000006", baud=BAUD), "--uart")
    image = make_image(FIRMWARE)
    ports = [good[0].port, "u254", good[1].port, other_chip.port, good[2].port]
    events = {}
    inside = []
    most_inside = []

    def progress(port, event):
        inside.append(port)
        most_inside.append(len(inside))
        time.sleep(0.001)
        events.setdefault(port, []).append(event)
        inside.remove(port)

    results = kestrum.flash_many(ports, 3, image, progress=progress)
    assert [r.port for r in results] == ports
    assert [r.outcome for r in results] == ["ok", "failed", "ok", "failed", "ok"]
    for result in (results[0], results[2], results[4]):
        assert result.error is None and result.identity.raw == IDENTITY and result.seconds > 0
        stages = [e.stage for e in events[result.port]]
        assert stages[0] == "program" and stages[-1] == "verify"
        assert events[result.port][-1].done == events[result.port][-1].total
    assert isinstance(results[1].error, kestrum.OpenError) and results[1].identity is None
    assert isinstance(results[3].error, kestrum.IncompatibleImageError)
    assert results[3].identity.family == "QN41"
    # The progress callback ran one call at a time.
    assert max(most_inside) == 1
    # What was burned verifies on its own.
    with kestrum.open(good[1].port) as chip:
        chip.verify(3, image)


def test_boards_burn_side_by_side(start_sim, make_image):
    sims = [start_sim(flash_chip(baud=BAUD), "--uart") for _ in range(4)]
    image = make_image(FIRMWARE)
    started = time.monotonic()
    results = kestrum.flash_many([s.port for s in sims], 3, image)
    wall = time.monotonic() - started
    assert [r.outcome for r in results] == ["ok"] * 4
    # One after the other they would take the sum of their times.
    assert wall < 0.6 * sum(r.seconds for r in results), (wall, [r.seconds for r in results])


def test_an_exception_in_progress_cancels_every_board_and_is_raised(start_sim, make_image):
    sims = [start_sim(flash_chip(baud=BAUD), "--uart") for _ in range(3)]
    image = make_image(FIRMWARE)

    class Refused(Exception):
        pass

    raised = []

    def progress(port, event):
        if port == sims[1].port and event.done > 0:
            raised.append(Refused(port))
            raise raised[0]

    started = time.monotonic()
    with pytest.raises(Refused) as caught:
        kestrum.flash_many([s.port for s in sims], 3, image, progress=progress)
    assert caught.value is raised[0]
    assert time.monotonic() - started < 1.5  # a burn and a verify alone take 1.7 s
    for sim in sims:
        with kestrum.open(sim.port) as chip:
            assert chip.identity().raw == IDENTITY
            with pytest.raises(kestrum.VerifyError):
                chip.verify(3, image)


def test_the_readme_factory_station(start_sim, make_image, tmp_path):
    # The README's example as a user runs it: fw.hex in the working folder.
    station = [e for e in readme_python_examples() if "flash_many" in e]
    assert len(station) == 1
    assert len([line for line in station[0].split("\n") if line.strip()]) <= 10
    (tmp_path / "station.py").write_text(station[0])
    shutil.copy(make_image(FIRMWARE), tmp_path / "fw.hex")
    sims = [start_sim(flash_chip(baud=BAUD), "--uart") for _ in range(2)]
    ports = [sims[0].port, "u254", sims[1].port]
    done = subprocess.run([sys.executable, "station.py", *ports], cwd=tmp_path, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0 and done.stderr == b"", done.stderr
    lines = done.stdout.decode().split("\n")
    finals = lines[-3:]
    assert finals[0].startswith("%s ok QP52 1.21.1  [C011510600000006]  " % ports[0])
    assert finals[1].startswith("u254 failed  Cannot open port 'u254': ")
    assert finals[2].startswith("%s ok QP52 1.21.1  [C011510600000006]  " % ports[2])
    # The bars, redrawn in place, end full for the boards that burned.
    last_bars = lines[0].split("\r")[-1]
    assert "%s [%s]" % (ports[0], "#" * 40) in last_bars
