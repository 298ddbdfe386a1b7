"""The Python package over raw Ethernet: the simulator on one end of a veth
pair in a namespace of its own, the library in a forked child inside the
other namespace, where e0 is the veth end. Needs root; skipped otherwise."""

import pytest

import kestrum
from conftest import scenario

IDENTITY = bytes.fromhex("C011510600000006")


@pytest.fixture
def eth(netns, start_sim):
    sim = start_sim(scenario("default.json"), "--eth", netns.chip_if, launcher=netns.chip_launcher())
    assert sim.kind == "eth", sim.ready_line
    return netns, sim.device  # the chip's MAC


def test_requests_with_a_mac(eth):
    net, chip_mac = eth

    def work():
        listed = [(p.word, p.name, p.transport, p.mac) for p in kestrum.ports() if p.transport == "ethernet"]
        messages = []
        with kestrum.open("e0-" + chip_mac, on_message=messages.append) as chip:
            ident = chip.identity()
            first = chip.get(0x00000104, 4)
            chip.set(0x00000104, b"\x0a\x0b")
            second = chip.get(0x00000104, 2)
            try:
                chip.get(0x12345678, 4)
                zeq = None
            except kestrum.ZeqError as error:
                zeq = error.code
            try:
                chip.get(0x00010300, 8, dest=("020000000001", "0000", "0000"))
                timeout = None
            except kestrum.TimeoutError as error:
                timeout = (str(error), error.port, error.leaf, error.messages)
            again = chip.identity().raw
        return listed, ident, first, second, zeq, timeout, again, messages

    (listed, ident, first, second, zeq, timeout, again, messages), printed = net.run_in_host(work)
    assert listed == [("e0", net.host_if, "ethernet", net.host_mac)]
    assert ident == kestrum.Identity(family="QP52", side="NONE", version=(1, 21, 1), raw=IDENTITY)
    assert first == bytes.fromhex("00112233")
    assert second == b"\x0a\x0b"
    assert zeq == 0x00010062
    port = "e0-" + chip_mac
    assert timeout[:3] == ("No reply to leaf 00010300 on port '%s' within the time-out" % port, port, 0x00010300)
    assert timeout[3].startswith("Timeout reached while receiving Ethernet response (500 ms elapsed)")
    assert again == IDENTITY
    assert messages[:2] == ["ZEQ code: 00000000 (OK)\n", "Value: C011510600000006\n"]
    assert printed == b""


def test_beacon_is_listened_for_once(eth):
    net, chip_mac = eth

    def work():
        import time

        messages = []
        started = time.monotonic()
        with kestrum.open("e0", on_message=messages.append) as chip:
            opened = time.monotonic() - started
            reads = [chip.identity().raw for _ in range(20)]
            total = time.monotonic() - started
        return opened, total, reads, messages

    (opened, total, reads, messages), printed = net.run_in_host(work)
    assert reads == [IDENTITY] * 20
    assert sum("The beacon frame listening for 2000 ms" in m for m in messages) == 1
    # Twenty reads take far less than one more beacon wait would.
    assert total - opened < 2.0
    assert printed == b""
