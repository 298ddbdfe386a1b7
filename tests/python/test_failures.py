"""What the exceptions say: the facts as attributes, str() one short
sentence, the whole transcript in .messages; and what the package logs."""

import errno
import logging
import os
import pickle

import pytest

import kestrum
from conftest import firmware, flash_chip, scenario

IDENTITY = bytes.fromhex("C011510600000006")
FIRMWARE = firmware(0x800)


@pytest.fixture
def chip(start_sim):
    sim = start_sim(flash_chip(), "--uart")
    with kestrum.open(sim.port) as session:
        yield session


def damaged(path, tmp_path, name, edit):
    lines = open(path).read().split("\n")
    out = tmp_path / name
    out.write_text("\n".join(edit(lines)))
    return str(out)


def test_a_missing_image_is_an_os_error(chip, tmp_path):
    missing = str(tmp_path / "missing.hex")
    with pytest.raises(kestrum.ImageError) as caught:
        chip.burn(3, missing)
    error = caught.value
    assert isinstance(error, OSError) and isinstance(error, kestrum.FlashError)
    assert (error.errno, error.strerror, error.filename) == (errno.ENOENT, "No such file or directory", missing)
    assert (error.line, error.fault, error.stage, error.operation, error.bank) == (None, None, "file", "burn", 3)
    assert str(error) == "Cannot open image file '%s': No such file or directory" % missing
    with pytest.raises(kestrum.ImageError) as caught:
        chip.verify(3, str(tmp_path))
    assert caught.value.errno == errno.EISDIR
    assert chip.identity().raw == IDENTITY


@pytest.mark.parametrize("edit, line, fault", [
    (lambda lines: lines[:3] + [lines[3][:-2] + "00"] + lines[4:], 4, "checksum mismatch"),
    (lambda lines: lines[:2] + ["not a record"] + lines[2:], 3, "not an Intel HEX record"),
    (lambda lines: [line for line in lines if not line.startswith(":00000001")], None, "no end-of-file record"),
], ids=["checksum", "not-a-record", "no-end"])
def test_a_damaged_image_names_its_line_and_fault(chip, make_image, tmp_path, edit, line, fault):
    path = damaged(make_image(FIRMWARE), tmp_path, "damaged.hex", edit)
    with pytest.raises(kestrum.ImageError) as caught:
        chip.burn(3, path)
    error = caught.value
    assert (error.errno, error.filename, error.line, error.fault, error.stage) == (None, path, line, fault,
                                                                                   "image_check")
    if line is not None:
        assert str(error) == "Image file '%s', line %d: %s" % (path, line, fault)
    else:
        assert str(error) == "Image file '%s': %s" % (path, fault)
    assert chip.identity().raw == IDENTITY


def test_an_image_of_another_chip(chip, make_image):
    other = make_image(firmware(0x800, identity="0x50115106"), "other.hex")
    with pytest.raises(kestrum.IncompatibleImageError) as caught:
        chip.burn(3, other)
    error = caught.value
    assert error.chip == kestrum.Identity(family="QP52", side="NONE", version=(1, 21, 1), raw=IDENTITY)
    assert error.image == kestrum.Identity(family="QN41", side="RX", version=(1, 21, 1),
                                           raw=bytes.fromhex("5011510600000006"))
    assert str(error.image) == "QN41 1.21.1 RX [5011510600000006]"
    assert str(error) == ("Image file '%s' is for QN41 1.21.1 RX [5011510600000006], not for the chip on port "
                          "'%s' (QP52 1.21.1 [C011510600000006])" % (other, chip.port))
    assert "You are trying to load a non compatible image into chip" in error.messages


def test_a_silent_chip_in_a_flash_call(chip, make_image):
    with pytest.raises(kestrum.TimeoutError) as caught:
        chip.burn(3, make_image(FIRMWARE), dest=("020000000001", "0000", "0000"))
    assert (caught.value.port, caught.value.leaf) == (chip.port, 0x00010300)
    assert caught.value.messages.endswith("Operation Failed - Polling chip failed")


def test_a_reply_that_does_not_decode_is_a_transport_error(start_sim):
    sim = start_sim(scenario("faults.json"), "--uart")
    with kestrum.open(sim.port) as session:
        for leaf in (0x00002004, 0x00001203):
            with pytest.raises(kestrum.TransportError) as caught:
                session.get(leaf, 8)
            error = caught.value
            assert not isinstance(error, kestrum.ZeqError)
            assert (error.error, error.code, error.leaf) == (-3, -16, leaf)
            assert str(error) == "Leaf %08X on port '%s': the reply did not decode" % (leaf, sim.port)
        with pytest.raises(kestrum.ZeqError) as caught:
            session.get(0x00001101, 1)
        assert (caught.value.code, caught.value.leaf, caught.value.port) == (1, 0x00001101, sim.port)
        assert session.get(0x00000104, 2) == b"\x00\x11"


def test_exceptions_pickle_with_their_attributes(chip, tmp_path):
    with pytest.raises(kestrum.ImageError) as caught:
        chip.burn(3, str(tmp_path / "missing.hex"))
    again = pickle.loads(pickle.dumps(caught.value))
    assert type(again) is kestrum.ImageError
    assert (str(again), again.errno, again.filename, again.stage) == (str(caught.value), errno.ENOENT,
                                                                      caught.value.filename, "file")
    zeq = pickle.loads(pickle.dumps(kestrum.ZeqError(0x00010062, "ZEQ code: 00010062", port="u1", leaf=4)))
    assert (zeq.code, zeq.name, zeq.port, zeq.leaf, str(zeq)) == (
        0x00010062, "HostIf command not supported", "u1", 4, "ZEQ code: 00010062 (HostIf command not supported)")


def test_the_identity_reads_as_its_line(chip):
    ident = chip.identity()
    assert str(ident) == ident.text == "QP52 1.21.1  [C011510600000006]"
    assert str(kestrum.Identity(family="QN41", side="TX", version=(7, 3, 0), raw=bytes(8))) == \
        "QN41 7.3.0 TX [0000000000000000]"


def test_progress_events(chip, make_image):
    image = make_image(FIRMWARE)
    events = []
    percents = []
    chip.burn(3, image, on_progress=events.append, progress=percents.append)
    size = os.path.getsize(image)
    assert {e.stage for e in events} == {"program"}
    assert events[0].done == 0 and events[-1].done == events[-1].total == size
    assert [e.done for e in events] == sorted(e.done for e in events)
    assert events[-1].percent == 100 and percents[-1] == 100
    events.clear()
    chip.verify(3, image, on_progress=events.append)
    assert {e.stage for e in events} == {"verify"} and events[-1].done == size


def test_the_engine_lines_go_to_the_kestrum_logger(chip, make_image, caplog):
    assert any(isinstance(h, logging.NullHandler) for h in logging.getLogger("kestrum").handlers)
    caplog.set_level(logging.INFO, logger="kestrum")
    chip.get(0x00010300, 8)
    chip.burn(3, make_image(FIRMWARE))
    records = [r for r in caplog.records if r.name == "kestrum"]
    lines = [r.getMessage() for r in records]
    port = chip.port
    assert lines[:3] == ["%s: ZEQ code: 00000000 (OK)" % port, "%s: Value: C011510600000006" % port,
                         "%s: Burn started..." % port]
    assert lines[-1].startswith("%s: Time elapsed: " % port)
    # The percentages are progress events, not lines.
    assert not [line for line in lines if line.endswith("%")]
    assert {r.levelno for r in records} == {logging.INFO}
    assert {r.kestrum_port for r in records} == {port}
