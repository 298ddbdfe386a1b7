"""Runs test_kestrum_driver.py under labgrid's pytest plugin: two simulators
(one served by Debian's ser2net over RFC 2217 on 127.0.0.1, one reached as a
local serial port), an image, and an environment file naming them, then
pytest --lg-env. Exits 77 (skipped) when labgrid or ser2net is missing."""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SER2NET = "/usr/sbin/ser2net"
IMAGE = """
words 0x0000 0xBADDC0DE 0 0 0xC0115106 0x00000006
fill 0x0100 0x2000 0xFF
data 0x2100 FFFA2C01FFF0FFFF1B1B
eof
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sim(files, name, scenario):
    path = os.path.join(files, name + ".json")
    with open(path, "w") as out:
        out.write(scenario)
    sim = subprocess.Popen([os.environ["KESTRUM_SIM_BIN"], "--scenario", path, "--uart"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE)
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([sim.stdout], [], [], 10)
        if not ready:
            break
        byte = os.read(sim.stdout.fileno(), 1)
        if not byte:
            break
        line += byte
    words = line.decode().split()
    if len(words) < 3:
        raise RuntimeError("kestrum-sim did not become ready: %r" % line)
    return sim, words[2]


def listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in list(table)[1:])


def main():
    try:
        import labgrid  # noqa: F401
    except ImportError:
        print("labgrid is not installed (scripts/deps installs python3-labgrid)")
        return 77
    if not os.access(SER2NET, os.X_OK):
        print("ser2net is not installed (scripts/deps installs it)")
        return 77
    files = tempfile.mkdtemp(prefix="kestrum-labgrid-")
    processes = []
    try:
        served, served_device = start_sim(
            files, "served",
            '{ "chips": [ { "identity": "C011510600000006", "flash": {}, '
            '"leaves": [ { "address": "0x00000104", "value": "00112233" } ] } ], '
            '"logs": { "messages": [ { "text": "tick " } ], "sequence": true, "rate": 20 } }')
        processes.append(served)
        local, local_device = start_sim(files, "local", "{}")
        processes.append(local)
        port = free_port()
        config = os.path.join(files, "ser2net.yaml")
        with open(config, "w") as out:
            out.write("%%YAML 1.1\n---\nconnection: &board\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                      "  connector: serialdev,%s,115200n81,local\n  options:\n    chardelay: false\n"
                      % (port, served_device))
        ser2net = subprocess.Popen([SER2NET, "-n", "-d", "-c", config, "-P", os.path.join(files, "pid")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(ser2net)
        deadline = time.monotonic() + 10
        while not listening(port) and time.monotonic() < deadline:
            time.sleep(0.02)
        image = os.path.join(files, "fw.hex")
        subprocess.run([os.environ["KESTRUM_MAKE_HEX_IMAGE"], "-", image], input=IMAGE.encode(), check=True)
        env = os.path.join(files, "env.yaml")
        with open(env, "w") as out:
            out.write("targets:\n"
                      "  main:\n"
                      "    resources:\n"
                      "      NetworkSerialPort: {host: 127.0.0.1, port: %d, speed: 115200, protocol: rfc2217}\n"
                      "    drivers:\n"
                      "      KestrumDriver: {timeout_ms: 2000}\n"
                      "  local:\n"
                      "    resources:\n"
                      "      RawSerialPort: {port: '%s', speed: 115200}\n"
                      "    drivers:\n"
                      "      KestrumDriver: {}\n"
                      "imports:\n"
                      "  - kestrum.labgrid\n" % (port, local_device))
        environment = dict(os.environ, KESTRUM_LABGRID_IMAGE=image)
        return subprocess.run([sys.executable, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider", "--lg-env", env,
                               os.path.join(HERE, "test_kestrum_driver.py")], env=environment, cwd=HERE).returncode
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                if process.stdin is not None:
                    process.stdin.close()
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(files, ignore_errors=True)


sys.exit(main())
