"""The Python package against the simulator on a pseudo-terminal: every call
of a session, its errors, and that nothing reaches standard output or error."""

import fcntl
import os
import threading

import pytest

import kestrum
from conftest import scenario

IDENTITY = bytes.fromhex("C011510600000006")
NOBODY = ("020000000001", "0000", "0000")  # no chip answers there

FIRMWARE = """
words 0x0000 0xBADDC0DE 0 0 0xC0115106 0x00000006
fill 0x0100 0x2000 0x5A
eof
"""
CHANGED = """
words 0x0000 0xBADDC0DE 0 0 0xC0115106 0x00000006
fill 0x0100 0x0F00 0x5A
data 0x1000 A5
fill 0x1001 0x10FF 0x5A
eof
"""


@pytest.fixture
def sim(start_sim):
    return start_sim(scenario("default.json"), "--uart")


def test_identity_and_leaves(sim, capfd):
    messages = []
    with kestrum.open(sim.port, bitrate=115200, on_message=messages.append) as chip:
        ident = chip.identity()
        assert ident == kestrum.Identity(family="QP52", side="NONE", version=(1, 21, 1), raw=IDENTITY)
        assert ident.text == "QP52 1.21.1  [C011510600000006]"
        assert not ident.wait_state
        assert chip.get(0x00010300, 8) == IDENTITY
        assert chip.get(0x00000104, 4) == bytes.fromhex("00112233")
        assert chip.get(0x0003000A, 3, params=b"\x00\x25") == bytes.fromhex("010203")
        assert chip.get(0x0003000A, 3, params=b"\x00\x26") == bytes.fromhex("040506")
        chip.set(0x00000104, b"\xa1\xb2\xc3")
        assert chip.get(0x00000104, 3) == b"\xa1\xb2\xc3"
        assert chip.identity(dest=("000000000000", "0000", "FFFF")).raw == IDENTITY
    # The lines the tool would have printed, and nothing on the streams.
    assert messages[:4] == ["ZEQ code: 00000000 (OK)\n", "Value: C011510600000006\n",
                            "ZEQ code: 00000000 (OK)\n", "Value: C011510600000006\n"]
    assert capfd.readouterr() == ("", "")


def test_missing_leaf_raises_zeq_error(sim, capfd):
    with kestrum.open(sim.port) as chip:
        with pytest.raises(kestrum.ZeqError) as caught:
            chip.get(0x12345678, 4)
        assert caught.value.code == 0x00010062
        assert caught.value.name == "HostIf command not supported"
        assert caught.value.text == "00010062 (HostIf command not supported)"
        assert str(caught.value) == "ZEQ code: 00010062 (HostIf command not supported)"
        # A parameter set nobody listed, and a write to the identity leaf.
        with pytest.raises(kestrum.ZeqError) as caught:
            chip.get(0x0003000A, 3, params=b"\x00\x99")
        assert caught.value.code == 0x00010061
        with pytest.raises(kestrum.ZeqError) as caught:
            chip.set(0x00010300, b"\x00")
        assert caught.value.code == 0x00010063
        # The session goes on after errors.
        assert chip.identity().raw == IDENTITY
    assert capfd.readouterr() == ("", "")


def test_silent_chip_raises_timeout(sim, capfd):
    with kestrum.open(sim.port) as chip:
        with pytest.raises(kestrum.TimeoutError) as caught:
            chip.get(0x00010300, 8, dest=NOBODY)
        assert isinstance(caught.value, TimeoutError)
        assert (caught.value.port, caught.value.leaf) == (sim.port, 0x00010300)
        assert str(caught.value) == "No reply to leaf 00010300 on port '%s' within the time-out" % sim.port
        assert caught.value.messages == ("Timeout reached while receiving RIF response (500 ms elapsed) \n"
                                         "ZEQ code: FFFFFFF1 (Exchange error)")
        with pytest.raises(kestrum.TimeoutError):
            chip.identity(dest=kestrum.Destination(mac="020000000001", tpg=0, subsystem=0))
        assert chip.identity().raw == IDENTITY
    assert capfd.readouterr() == ("", "")


def test_dry_run_sends_nothing(sim):
    with kestrum.open(sim.port, dry_run=True) as chip:
        with pytest.raises(kestrum.TimeoutError):
            chip.get(0x00010300, 8)


def test_busy_port_raises_open_error(sim, capfd):
    holder = os.open(sim.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with pytest.raises(kestrum.OpenError) as caught:
            kestrum.open(sim.port)
        number = int(sim.port[1:])
        error = caught.value
        # The reason the tool gives with /debug comes along.
        assert error.port == sim.port
        assert error.reason.startswith("Device '%s': held by process " % sim.device), error.reason
        assert str(error) == "Cannot open port '%s': %s" % (sim.port, error.reason)
        assert error.messages == "Failed to open port 'COM%d' \n%s" % (number, error.reason)
    finally:
        os.close(holder)
    with pytest.raises(kestrum.OpenError) as caught:
        kestrum.open("u255")
    assert caught.value.reason.endswith("/com255': No such file or directory")
    with pytest.raises(ValueError):
        kestrum.open("x1")
    assert capfd.readouterr() == ("", "")


def test_one_port_one_session(sim):
    with kestrum.open(sim.port) as chip:
        with pytest.raises(kestrum.OpenError) as caught:
            kestrum.open(sim.port)
        assert str(caught.value) == "Port '%s' is already open in this program" % sim.port
        assert caught.value.reason == str(caught.value)
        assert chip.identity().raw == IDENTITY
    # Closed, it opens again.
    with kestrum.open(sim.port) as chip:
        assert chip.identity().raw == IDENTITY


def test_more_than_four_sessions(start_sim, capfd):
    sims = [start_sim(scenario("default.json"), "--uart") for _ in range(6)]
    sessions = [kestrum.open(s.port) for s in sims]
    try:
        for chip in sessions:
            assert chip.identity().raw == IDENTITY
    finally:
        for chip in sessions:
            chip.close()
    assert capfd.readouterr() == ("", "")


def test_a_session_is_used_from_any_thread_one_call_at_a_time(sim):
    with kestrum.open(sim.port) as chip:
        reads = []
        failures = []

        def reader():
            try:
                for _ in range(50):
                    reads.append(chip.identity().raw)
            except BaseException as error:
                failures.append(error)

        workers = [threading.Thread(target=reader) for _ in range(3)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        assert failures == []
        assert reads == [IDENTITY] * 150
        assert chip.identity().raw == IDENTITY


def test_a_callback_cannot_call_its_own_session(start_sim):
    first, second = (start_sim(scenario("default.json"), "--uart") for _ in range(2))
    with kestrum.open(second.port) as other:
        seen = []

        def on_message(text):
            # Another session is fine; its own session is refused, and that
            # refusal ends the call it came from.
            seen.append(other.get(0x00000104, 2))
            chip.get(0x00000104, 2)

        with kestrum.open(first.port, on_message=on_message) as chip:
            with pytest.raises(kestrum.Error) as caught:
                chip.identity()
            assert caught.value.error == -9
            assert str(caught.value) == "A callback of the session on port '%s' called that same session" % chip.port
        assert seen == [b"\x00\x11"]


def test_closed_session(sim):
    chip = kestrum.open(sim.port)
    chip.close()
    chip.close()
    assert chip.closed
    with pytest.raises(kestrum.Error):
        chip.identity()


def test_burn_verify_erase_of_a_generated_image(start_sim, make_image, capfd):
    sim = start_sim('{ "chips": [ { "name": "local", "identity": "C011510600000006", "flash": { "erase_ms": 300 } } ] }',
                    "--uart")
    image = make_image(FIRMWARE, "fw.hex")
    changed = make_image(CHANGED, "changed.hex")
    percents = []
    messages = []
    with kestrum.open(sim.port, on_message=messages.append) as chip:
        chip.erase(3, progress=percents.append)
        assert percents[0] == 0 and percents[-1] == 100
        percents.clear()
        chip.burn(3, image, progress=percents.append)
        assert percents[0] == 0 and percents[-1] == 100
        assert percents == sorted(percents)
        chip.verify(3, image)
        with pytest.raises(kestrum.VerifyError) as caught:
            chip.verify(3, changed, block_size=448)
        error = caught.value
        assert (error.address, error.expected, error.actual, error.bank, error.port) == (0x1000, 0xA5, 0x5A, 3,
                                                                                         sim.port)
        assert str(error) == ("Bank 3 on port '%s' differs from the image at address 0x00001000: expected 0xA5, "
                              "actual 0x5A" % sim.port)
        assert "\r" not in error.messages
        assert "Verify failed at address 0x00001000. Expected: 0xA5  Actual: 0x5A. " in error.messages
        chip.burn(3, image, include=(0x100, 0x100))
        with pytest.raises(ValueError):
            chip.burn(3, image, include=(0x100, 0x100), exclude=(0x200, 0x100))
        with pytest.raises(kestrum.ImageError):
            chip.burn(3, os.path.join(os.path.dirname(image), "missing.hex"))
        assert chip.identity().raw == IDENTITY
    assert "Burn started...\n" in messages
    assert "Verify started...\n" in messages
    assert capfd.readouterr() == ("", "")


def test_burn_of_a_silent_chip_times_out(sim, make_image):
    image = make_image(FIRMWARE)
    with kestrum.open(sim.port) as chip:
        with pytest.raises(kestrum.TimeoutError):
            chip.burn(1, image, dest=NOBODY)


def test_load_of_a_upt_file(start_sim, make_image):
    sim = start_sim(scenario("flash.json"), "--uart")
    upt = make_image("""
order little
words 0x00 0x806AE7E8 0x0000A5A5 2 0 0x20 0x00000006 0xC0115106 0
words 0x20 0x00020001 3
data  0x28 01 02 03 00
words 0x2C 0x00020002 1
data  0x34 04 00 00 00
eof
""", "leaves.upt")
    messages = []
    with kestrum.open(sim.port, on_message=messages.append) as chip:
        chip.load(upt)
        assert chip.get(0x00020001, 3) == b"\x01\x02\x03"
        assert chip.get(0x00020002, 1) == b"\x04"
    assert any("2 out of 2 leaves loaded successfully" in m for m in messages)


def test_discover(start_sim, capfd):
    sim = start_sim(scenario("topology.json"), "--uart")
    with kestrum.open(sim.port) as chip:
        net = chip.discover()
    assert net.manager == kestrum.Destination(mac="020000000B01", tpg=0, subsystem=0)
    assert [u.type for u in net.units] == ["UNIT_TYPE_EndNodeDeviceBreska", "UNIT_TYPE_TSwitchDevice",
                                           "UNIT_TYPE_DaisyChainDevice"]
    end_node, switch, chain = net.units
    assert end_node.address == kestrum.Destination(mac="020000000C03", tpg=0x0AC0, subsystem=0)
    assert end_node.chips[0].ports == [kestrum.ChipPort(port_id=0x2B, phys_count=1, link_type="LINK_TYPE_HDBT")]
    assert end_node.chips[0].tgroups == [kestrum.TGroup(unique_id=0x0AC5, tadaptor_bitmap=3, port_id=0x2B)]
    assert [t.unique_id for t in switch.chips[0].tgroups] == [0x0B01]
    assert switch.firmware.family == "QN41" and switch.firmware.version == (7, 3, 0)
    assert [c.address.subsystem for c in chain.chips] == [0x20, 0x21]
    assert [p.port_id for p in chain.chips[1].ports] == [0x30, 0x31]
    assert net.text.startswith("\nNetwork Info:\n    Manager:\n        MAC         020000000B01\n")
    assert "Units Count: 3\nUNIT 1 (UNIT_TYPE_EndNodeDeviceBreska)\n" in net.text
    assert capfd.readouterr() == ("", "")


def test_discover_on_a_chip_without_topology(sim):
    messages = []
    with kestrum.open(sim.port, on_message=messages.append) as chip:
        with pytest.raises(kestrum.Error) as caught:
            chip.discover()
    assert str(caught.value) == "Target device does not support MAC based topology"


def test_capture_stopped_by_duration(start_sim, tmp_path, capfd):
    sim = start_sim(scenario("logs.json"), "--uart")
    log_file = tmp_path / "rif.cap"
    with kestrum.open(sim.port, rif_log_file=str(log_file)) as chip:
        got = list(chip.logs(duration=1.5))
        assert len(got) >= 4
        assert {m.data for m in got} <= {b"boot ok", bytes.fromhex("1B00FF1B"), b"link up"}
        assert got[0].time.tzinfo is not None and got[0].time.utcoffset().total_seconds() == 0
        assert all(a.time <= b.time for a, b in zip(got, got[1:]))
        # A break ends the capture; the session goes on.
        for message in chip.logs():
            assert message.data
            break
        assert chip.get(0x00000104, 2) == b"\x00\x11"
        assert len(list(chip.logs(duration=2.0, max_messages=2))) == 2
    # The RIF log file holds the records, as MONITOR writes them.
    data = log_file.read_bytes()
    assert data.startswith(b"\x1b\xaf") and data.endswith(b"\x1b\xb0")
    assert data.count(b"boot ok") >= 2
    assert capfd.readouterr() == ("", "")


def test_capture_limited_by_messages(start_sim):
    sim = start_sim(scenario("logs.json"), "--uart")
    with kestrum.open(sim.port) as chip:
        assert len(list(chip.logs(duration=2.0, max_messages=3))) == 3
        assert list(chip.logs(duration=0.5, max_messages=0)) == []


def test_on_message_exception_reaches_the_caller(sim):
    def refuse(text):
        raise RuntimeError("refused: " + text)

    with kestrum.open(sim.port, on_message=refuse) as chip:
        with pytest.raises(RuntimeError, match="refused: ZEQ code"):
            chip.identity()
