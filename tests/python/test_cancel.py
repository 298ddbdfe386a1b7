"""Stopping a running call: Session.cancel from another thread, an exception
raised in a callback, and Ctrl-C (SIGINT sent to a real Python process)
during a burn, a capture and flash_many. Each stops within about one block's
time (45 ms at the simulator's 115200 baud), raises what it should, and
leaves the session usable and its port free to close."""

import json
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

import kestrum
from conftest import firmware, flash_chip, scenario

IDENTITY = bytes.fromhex("C011510600000006")
# A burn of this image takes about 3.3 s over the paced line.
FIRMWARE = firmware(0x8000)
PACED_CHIP = flash_chip(baud=115200)
# Generous: a block's time is 45 ms, the rest of the burn seconds.
STOPPED_WITHIN = 1.0


@pytest.fixture
def paced(start_sim, make_image):
    return start_sim(PACED_CHIP, "--uart"), make_image(FIRMWARE)


def verify_outcome(chip, image):
    try:
        chip.verify(3, image)
        return "same"
    except kestrum.VerifyError:
        return "differs"


def test_cancel_from_another_thread_stops_a_burn(paced):
    sim, image = paced
    with kestrum.open(sim.port) as chip:
        chip.cancel()  # no call runs: nothing happens
        started = time.monotonic()
        cancelled_at = []

        def cancel_soon():
            time.sleep(0.8)
            cancelled_at.append(time.monotonic())
            chip.cancel()

        canceller = threading.Thread(target=cancel_soon)
        canceller.start()
        with pytest.raises(kestrum.CancelledError) as caught:
            chip.burn(3, image)
        stopped = time.monotonic()
        canceller.join()
        assert stopped - cancelled_at[0] < STOPPED_WITHIN
        assert stopped - started < 3.0
        error = caught.value
        assert (error.operation, error.stage, error.port, error.error) == ("burn", "program", sim.port, -11)
        assert str(error) == "The burn on port '%s' was cancelled" % sim.port
        # A partial image: VERIFY fails until it is burned again.
        assert chip.identity().raw == IDENTITY
        assert verify_outcome(chip, image) == "differs"


def test_cancel_from_another_thread_stops_a_capture(start_sim):
    sim = start_sim(scenario("logs.json"), "--uart")
    with kestrum.open(sim.port) as chip:
        timer = threading.Timer(0.5, chip.cancel)
        timer.start()
        started = time.monotonic()
        got = []
        with pytest.raises(kestrum.CancelledError):
            for message in chip.logs():
                got.append(message)
        assert time.monotonic() - started < 0.5 + STOPPED_WITHIN
        timer.join()
        assert chip.get(0x00000104, 2) == b"\x00\x11"


class Stop(Exception):
    pass


# Each raises once the burn is under way.
CALLBACKS = {
    "on_progress": lambda raise_now: dict(on_progress=lambda event: raise_now() if event.done > 1000 else None),
    "progress": lambda raise_now: dict(progress=lambda percent: raise_now() if percent > 0 else None),
}


@pytest.mark.parametrize("kind", sorted(CALLBACKS) + ["on_message"])
def test_an_exception_in_a_callback_cancels_the_call_and_is_raised(start_sim, make_image, kind):
    sim = start_sim(PACED_CHIP, "--uart")
    image = make_image(FIRMWARE)
    raised = []

    def raise_now():
        raised.append((Stop("from " + kind), time.monotonic()))
        raise raised[-1][0]

    def on_message(text):
        if kind == "on_message" and text.startswith("\r") and text != "\r0%":
            raise_now()

    with kestrum.open(sim.port, on_message=on_message) as chip:
        options = CALLBACKS[kind](raise_now) if kind in CALLBACKS else {}
        with pytest.raises(Stop) as caught:
            chip.burn(3, image, **options)
        assert time.monotonic() - raised[0][1] < STOPPED_WITHIN
        assert caught.value is raised[0][0] and len(raised) == 1
        assert chip.identity().raw == IDENTITY
    with kestrum.open(sim.port) as chip:
        assert verify_outcome(chip, image) == "differs"


# ---- Ctrl-C -----------------------------------------------------------------

# The program a user runs: prints "ready" once the work is under way, and at
# its end one JSON line of what happened.
PROGRAM = r"""
import json, os, signal, sys, time
import kestrum

mode, image, ports = sys.argv[1], sys.argv[2], sys.argv[3:]
out = {}
announced = []

def ready(*_):
    if not announced:
        announced.append(1)
        print("ready", flush=True)

def reopened(port):
    try:
        with kestrum.open(port):
            return "opened"
    except kestrum.Error as failed:
        return str(failed)

def burned_alone(port):
    with kestrum.open(port) as chip:
        try:
            chip.verify(3, image)
            return "same"
        except kestrum.VerifyError:
            return "differs"

if mode == "custom":
    def stop(number, frame):
        raise RuntimeError("stopped by the program's handler")
    signal.signal(signal.SIGINT, stop)
try:
    if mode in ("flash_many", "flash_many_reopen"):
        kestrum.flash_many(ports, 3, image, progress=lambda port, event: ready() if event.done > 1000 else None)
        out["outcome"] = "completed"
    else:
        with kestrum.open(ports[0]) as chip:
            try:
                if mode == "capture":
                    for message in chip.logs():
                        ready()
                else:
                    chip.burn(3, image, on_progress=lambda event: ready() if event.done > 1000 else None)
                out["outcome"] = "completed"
            except (KeyboardInterrupt, RuntimeError) as stopped:
                out["outcome"] = type(stopped).__name__
                out["stopped_at"] = time.monotonic()
            out["identity"] = chip.identity().text
            out["leaf"] = chip.get(0x00010300, 2).hex()
except KeyboardInterrupt:
    out["outcome"] = "KeyboardInterrupt"
    out["stopped_at"] = time.monotonic()
if mode == "flash_many_reopen":
    out["reopen"] = [reopened(port) for port in ports]
elif mode != "capture":
    out["verify"] = [burned_alone(port) for port in ports]
print(json.dumps(out), flush=True)
"""


def run_interrupted(mode, image, ports, delay=0.3):
    """Runs PROGRAM, sends it SIGINT `delay` s after it said "ready"; (when
    it was sent, what the program reported, its standard error)."""
    child = subprocess.Popen([sys.executable, "-c", PROGRAM, mode, image, *ports], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([child.stdout], [], [], 30)
        assert ready, "the program did not start its work"
        assert child.stdout.readline() == "ready\n"
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    return sent, json.loads(out.strip().split("\n")[-1]), err


def test_ctrl_c_stops_a_burn(paced):
    sim, image = paced
    sent, out, err = run_interrupted("burn", image, [sim.port])
    assert out["outcome"] == "KeyboardInterrupt"
    assert out["stopped_at"] - sent < STOPPED_WITHIN
    # The session goes on, its port closes, and the bank holds a partial image.
    assert out["identity"] == "QP52 1.21.1  [C011510600000006]" and out["leaf"] == "c011"
    assert out["verify"] == ["differs"]
    assert "Exception ignored" not in err and err == ""


def test_ctrl_c_stops_a_burn_at_once_also_inside_a_callback(paced):
    # The signal arrives just as the progress callback runs.
    sim, image = paced
    sent, out, err = run_interrupted("burn", image, [sim.port], delay=0)
    assert out["outcome"] == "KeyboardInterrupt"
    assert out["stopped_at"] - sent < STOPPED_WITHIN
    assert out["verify"] == ["differs"] and err == ""


def test_ctrl_c_stops_a_capture(start_sim):
    sim = start_sim(scenario("logs.json"), "--uart")
    sent, out, err = run_interrupted("capture", "", [sim.port])
    assert out["outcome"] == "KeyboardInterrupt"
    assert out["stopped_at"] - sent < STOPPED_WITHIN
    assert out["leaf"] == "c011" and err == ""


def test_a_program_handler_of_sigint_is_kept(paced):
    # What it raises inside a callback cancels the burn and comes out of it.
    sim, image = paced
    sent, out, err = run_interrupted("custom", image, [sim.port])
    assert out["outcome"] == "RuntimeError"
    assert out["stopped_at"] - sent < 0.5 + STOPPED_WITHIN  # the next progress event runs it
    assert out["verify"] == ["differs"] and err == ""


def test_ctrl_c_stops_every_board_of_flash_many(start_sim, make_image):
    sims = [start_sim(PACED_CHIP, "--uart") for _ in range(3)]
    image = make_image(FIRMWARE)
    sent, out, err = run_interrupted("flash_many", image, [s.port for s in sims])
    assert out["outcome"] == "KeyboardInterrupt"
    assert out["stopped_at"] - sent < STOPPED_WITHIN
    assert out["verify"] == ["differs"] * 3 and err == ""


def test_ctrl_c_lets_flash_many_return_only_once_every_board_closed(start_sim, make_image):
    # The first board's line is so slow that its block in flight outlasts
    # the others' by seconds: the interrupted wait must still wait for it
    # (a Thread.join that Ctrl-C interrupts may take its thread for ended).
    sims = [start_sim(flash_chip(baud=2400), "--uart")] + [start_sim(PACED_CHIP, "--uart") for _ in range(2)]
    image = make_image(FIRMWARE)
    sent, out, err = run_interrupted("flash_many_reopen", image, [s.port for s in sims])
    assert out["outcome"] == "KeyboardInterrupt"
    assert out["reopen"] == ["opened"] * 3 and err == ""
