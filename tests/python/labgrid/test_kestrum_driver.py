"""The labgrid driver of the Python package under labgrid's pytest plugin
(pytest --lg-env env.yaml): an environment with a NetworkSerialPort served by
ser2net over RFC 2217, no coordinator; run_labgrid_test.py makes the
environment, the simulator and ser2net."""

import os

import kestrum


def test_identity_get_set(target):
    chip = target.get_driver("KestrumDriver")
    assert chip.port_word.startswith("rfc2217://127.0.0.1:")
    assert chip.identity().raw == bytes.fromhex("C011510600000006")
    chip.set(0x104, bytes.fromhex("FFFF1BFF"))
    assert chip.get(0x104, 4) == bytes.fromhex("FFFF1BFF")


def test_burn_and_verify_with_progress(target):
    chip = target.get_driver("KestrumDriver")
    percents = []
    chip.burn(1, os.environ["KESTRUM_LABGRID_IMAGE"], progress=percents.append)
    assert percents and percents[-1] == 100
    chip.verify(1, os.environ["KESTRUM_LABGRID_IMAGE"])


def test_logs_for_a_duration(target):
    chip = target.get_driver("KestrumDriver")
    messages = chip.logs(1.0)
    assert len(messages) >= 5
    assert all(isinstance(m, kestrum.LogMessage) for m in messages)


def test_a_local_serial_port_through_a_port_directory_entry(target):
    local = target.env.get_target("local")
    chip = local.get_driver("KestrumDriver")
    assert chip.port_word.startswith("u")
    assert chip.identity().raw == bytes.fromhex("C011510600000006")
    local.deactivate(chip)
    assert not os.path.lexists("/tmp/kestrum-%d/com%s" % (os.getuid(), chip.port_word[1:]))
