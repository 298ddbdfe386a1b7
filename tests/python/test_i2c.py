"""The Python package through the simulator's virtual I2C adapter: a session
on an I2C port, its listing, and its errors."""

import os
import shutil
import tempfile

import pytest

import kestrum
from conftest import Simulator, scenario

IDENTITY = bytes.fromhex("C011510600000006")


@pytest.fixture(scope="module")
def i2c_sim():
    # One simulator for the file: the virtual adapter, loaded once into this
    # process from LD_LIBRARY_PATH (ctest puts its folder there), keeps its connection to the simulator it
    # first reached through this variable.
    ports = tempfile.mkdtemp(prefix="kestrum-py-i2c-")
    sim = Simulator(scenario("default.json"), "--i2c", "--port-dir", ports)
    assert sim.kind == "i2c", sim.ready_line
    os.environ["KESTRUM_SIM_I2C_SOCKET"] = sim.port
    yield sim
    sim.stop()
    shutil.rmtree(ports, ignore_errors=True)


def test_listing_and_requests(i2c_sim, capfd):
    listed = [p for p in kestrum.ports() if p.transport == "i2c"]
    assert [p.word for p in listed][:4] == ["i28", "i29", "i78", "i2f"]
    assert listed[0].name == "" and listed[0].mac is None
    assert listed[0].description.startswith("Aardvark S/N: ")
    messages = []
    with kestrum.open("i28", on_message=messages.append) as chip:
        assert chip.identity() == kestrum.Identity(family="QP52", side="NONE", version=(1, 21, 1), raw=IDENTITY)
        assert chip.get(0x00000104, 4) == bytes.fromhex("00112233")
        chip.set(0x00000104, b"\x00\x11")
        assert chip.get(0x00000104, 2) == b"\x00\x11"
        with pytest.raises(kestrum.ZeqError) as caught:
            chip.get(0x12345678, 4)
        assert caught.value.code == 0x00010062
        # Log capture needs the RIF stream of a UART.
        with pytest.raises(kestrum.UnsupportedError) as caught:
            list(chip.logs(duration=0.2))
        assert "does not support 'rif' logs" in str(caught.value)
        assert chip.identity().raw == IDENTITY
    assert messages[0] == "ZEQ code: 00000000 (OK)\n"
    assert capfd.readouterr() == ("", "")


def test_silent_chip_times_out(i2c_sim, capfd):
    with kestrum.open("i28") as chip:
        with pytest.raises(kestrum.TimeoutError) as caught:
            chip.identity(dest=("020000000001", "0000", "0000"))
        assert (caught.value.port, caught.value.leaf) == ("i28", 0x00010300)
        assert "Timeout reached while receiving I2C response" in caught.value.messages
        assert chip.identity().raw == IDENTITY
    assert capfd.readouterr() == ("", "")


def test_two_i2c_sessions_share_the_adapter(i2c_sim):
    # No device answers at 0x29: the adapter reports the write as failed.
    with kestrum.open("i28") as first, kestrum.open("i29") as second:
        assert first.identity().raw == IDENTITY
        with pytest.raises(kestrum.TransportError) as caught:
            second.identity()
        assert caught.value.error == -3
        assert (caught.value.port, caught.value.leaf, caught.value.code) == ("i29", 0x00010300, -15)
        assert str(caught.value).startswith("Leaf 00010300 on port 'i29': Failed to send data")
        assert first.get(0x00000104, 1) == b"\x00"


def test_a_session_on_another_adapter_is_refused(i2c_sim, capfd):
    # The open adapter serves every I2C port: a session on adapter 1 beside
    # one on adapter 0 would reach adapter 0's bus. The scenario has no
    # adapter 1, so alone it does not open either.
    with kestrum.open("i28") as first:
        with pytest.raises(kestrum.OpenError) as caught:
            kestrum.open("i28-1")
        assert str(caught.value) == ("Cannot open port 'i28-1': I2C sessions share one adapter, "
                                     "and adapter 0 is open (port 'i28')")
        with kestrum.open("i29-0") as same_adapter:
            assert same_adapter.port == "i29-0"
        assert first.identity().raw == IDENTITY
    with pytest.raises(kestrum.OpenError) as caught:
        kestrum.open("i28-1")
    assert caught.value.port == "i28-1"
    assert caught.value.messages.startswith("Failed to open Aardvark adapter. Return code : -7")
    assert str(caught.value) == "Cannot open port 'i28-1': " + caught.value.reason
    assert capfd.readouterr() == ("", "")
