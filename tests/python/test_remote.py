"""The Python package on a UART of another host: rfc2217:// and socket://
through Debian's ser2net to the simulator's terminal, and the timeout_ms
option."""

import os
import socket
import subprocess
import time

import pytest

import kestrum

SER2NET = "/usr/sbin/ser2net"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in list(table)[1:])


@pytest.fixture
def served(start_sim, tmp_path):
    """A simulator served by ser2net: (rfc2217 URL, socket URL)."""
    if not os.access(SER2NET, os.X_OK):
        pytest.skip("ser2net is not installed (scripts/deps installs it)")
    sim = start_sim('{ "chips": [ { "identity": "C011510600000006", '
                    '"leaves": [ { "address": "0x00000104", "value": "00112233" } ] } ] }', "--uart")
    ports = (_free_port(), _free_port())
    config = tmp_path / "ser2net.yaml"
    text = "%YAML 1.1\n---\n"
    for n, (kind, port) in enumerate(zip(("telnet(rfc2217),tcp", "tcp"), ports)):
        text += ("connection: &c%d\n  accepter: %s,127.0.0.1,%d\n  connector: serialdev,%s,115200n81,local\n"
                 "  options:\n    chardelay: false\n" % (n, kind, port, sim.device))
    config.write_text(text)
    server = subprocess.Popen([SER2NET, "-n", "-d", "-c", str(config), "-P", str(tmp_path / "pid")],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not all(_listening(p) for p in ports) and time.monotonic() < deadline:
        time.sleep(0.02)
    yield "rfc2217://127.0.0.1:%d" % ports[0], "socket://127.0.0.1:%d" % ports[1]
    server.terminate()
    server.wait(10)


def test_leaf_requests_over_rfc2217(served):
    with kestrum.open(served[0], bitrate=230400, timeout_ms=2000) as chip:
        assert chip.identity().raw == bytes.fromhex("C011510600000006")
        chip.set(0x104, bytes.fromhex("FF1BFFFF"))
        assert chip.get(0x104, 4) == bytes.fromhex("FF1BFFFF")


def test_a_refused_connection_names_host_port_and_reason():
    port = _free_port()
    with pytest.raises(kestrum.OpenError) as raised:
        kestrum.open("socket://127.0.0.1:%d" % port)
    assert "Failed to open port 'socket://127.0.0.1:%d' (127.0.0.1 port %d): Connection refused" % (port, port) \
        in raised.value.messages


def test_timeout_ms_is_the_exchange_time_out(served):
    with kestrum.open(served[0], dry_run=True, timeout_ms=700) as chip:
        start = time.monotonic()
        with pytest.raises(kestrum.TimeoutError) as raised:
            chip.get(0x104, 4)
        assert time.monotonic() - start >= 0.7
        assert "(700 ms elapsed)" in raised.value.messages
    for wrong in (0, 60001):
        with pytest.raises(ValueError):
            kestrum.open(served[1], timeout_ms=wrong)
