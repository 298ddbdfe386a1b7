"""Every argument is checked before anything is sent: a number out of its
range raises ValueError naming the argument and its range, a value of the
wrong type TypeError. The simulator's transcript shows that no request
reached the chip."""

import json
import os

import pytest

import kestrum
from conftest import scenario

IMAGE = """
words 0x0000 0xBADDC0DE 0 0 0xC0115106 0x00000006
fill 0x0100 0x0100 0x5A
eof
"""

# (call on the session, exception, its text); `image` stands for a good image file.
SESSION_CASES = [
    (lambda chip, image: chip.get(2**32 + 0x1000, 8), ValueError,
     "leaf must be 0x0 to 0xFFFFFFFF, not 0x100001000"),
    (lambda chip, image: chip.get(-1, 8), ValueError, "leaf must be 0x0 to 0xFFFFFFFF, not -0x1"),
    (lambda chip, image: chip.get(0x1000, -1), ValueError, "size must be 0 to 4068, not -1"),
    (lambda chip, image: chip.get(0x1000, 65544), ValueError, "size must be 0 to 4068, not 65544"),
    (lambda chip, image: chip.get(0x1000, 0xFFFFFFFF), ValueError, "size must be 0 to 4068, not 4294967295"),
    (lambda chip, image: chip.get(0x1000, 8, params=bytes(4069)), ValueError,
     "params must be 0 to 4068 bytes, not 4069"),
    (lambda chip, image: chip.get(0x1000, 8.0), TypeError, "size must be an integer, not float"),
    (lambda chip, image: chip.get("1000", 8), TypeError, "leaf must be an integer, not str"),
    (lambda chip, image: chip.set(2**32, b"\x00"), ValueError, "leaf must be 0x0 to 0xFFFFFFFF, not 0x100000000"),
    (lambda chip, image: chip.set(0x104, bytes(4069)), ValueError, "data must be 0 to 4068 bytes, not 4069"),
    (lambda chip, image: chip.set(0x104, "a1b2"), TypeError, "data must be bytes, not str"),
    (lambda chip, image: chip.get(0x104, 2, dest=("0200000000", "0000", "0000")), ValueError,
     "dest MAC must be 12 hex digits or 6 bytes, not '0200000000'"),
    (lambda chip, image: chip.get(0x104, 2, dest=("020000000001", 0x10000, 0)), ValueError,
     "dest TPG must be 0x0 to 0xFFFF, not 0x10000"),
    (lambda chip, image: chip.get(0x104, 2, dest=("020000000001", "0000", -1)), ValueError,
     "dest subsystem id must be 0x0 to 0xFFFF, not -0x1"),
    (lambda chip, image: chip.erase(256), ValueError, "bank must be 0 to 255, not 256"),
    (lambda chip, image: chip.burn(-1, image), ValueError, "bank must be 0 to 255, not -1"),
    (lambda chip, image: chip.burn(3, image, block_size=0), ValueError,
     "block_size must be 1 to 2147483647, not 0"),
    (lambda chip, image: chip.burn(3, image, eprom_leaf=2**32), ValueError,
     "eprom_leaf must be 0x1 to 0xFFFFFFFF, not 0x100000000"),
    (lambda chip, image: chip.burn(3, image, include=(0x101, 0x100)), ValueError,
     "include address must be a multiple of 4, not 0x101"),
    (lambda chip, image: chip.verify(3, image, exclude=(0x100, 2**32)), ValueError,
     "exclude size must be 0x0 to 0xFFFFFFFF, not 0x100000000"),
    (lambda chip, image: chip.burn(3, image, include=(0x100, 4), exclude=(0x200, 4)), ValueError,
     "include and exclude cannot be given together"),
    (lambda chip, image: chip.burn(3, 42), TypeError, "file must be a file name (str, bytes or os.PathLike), not int"),
    (lambda chip, image: list(chip.logs(duration=-1)), ValueError, "duration must be 0 or more seconds, not -1"),
    (lambda chip, image: list(chip.logs(max_messages=2**32)), ValueError,
     "max_messages must be 0 to 4294967295, not 4294967296"),
]


def requests_sent(transcript):
    with open(transcript) as lines:
        return [entry for entry in map(json.loads, lines) if entry["dir"] == "in"]


@pytest.mark.parametrize("call, kind, text", SESSION_CASES, ids=[case[2] for case in SESSION_CASES])
def test_a_bad_argument_sends_nothing(start_sim, make_image, tmp_path, call, kind, text):
    transcript = str(tmp_path / "transcript.jsonl")
    sim = start_sim(scenario("default.json"), "--uart", "--transcript", transcript)
    image = make_image(IMAGE)
    with kestrum.open(sim.port) as chip:
        with pytest.raises(kind) as caught:
            call(chip, image)
        assert str(caught.value) == text
    assert requests_sent(transcript) == []


@pytest.mark.parametrize("port, kind, text", [
    (100, TypeError, "port must be a port word (str) such as 'u100', not int"),
    (b"u100", TypeError, "port must be a port word (str) such as 'u100', not bytes"),
    (None, TypeError, "port must be a port word (str) such as 'u100', not NoneType"),
    ("u1\0", ValueError, "port must not hold a NUL character: 'u1\\x00'"),
])
def test_a_port_must_be_a_word(port, kind, text):
    with pytest.raises(kind) as caught:
        kestrum.open(port)
    assert str(caught.value) == text


@pytest.mark.parametrize("options, text", [
    (dict(bitrate=0), "bitrate must be 1 to 4294967295, not 0"),
    (dict(bitrate=2**32), "bitrate must be 1 to 4294967295, not 4294967296"),
])
def test_open_options_are_checked(options, text):
    with pytest.raises(ValueError) as caught:
        kestrum.open("u100", **options)
    assert str(caught.value) == text


@pytest.mark.parametrize("code, text", [
    (-15, "FFFFFFF1 (Exchange error)"),
    (0xFFFFFFF1, "FFFFFFF1 (Exchange error)"),
    (-0x80000000, "80000000 (Unknown error code)"),
])
def test_result_codes_of_32_bits_signed_or_not(code, text):
    assert kestrum.result_text(code) == text


@pytest.mark.parametrize("code", [2**32, -0x80000001])
def test_result_codes_beyond_32_bits_are_refused(code):
    with pytest.raises(ValueError, match="^code must be -0x80000000 to 0xFFFFFFFF, not "):
        kestrum.result_name(code)


@pytest.mark.parametrize("call, kind, text", [
    (lambda image: kestrum.flash_many("u100", 3, image), TypeError,
     "ports must be a list of port words, not a single str"),
    (lambda image: kestrum.flash_many(["u100", 7], 3, image), TypeError,
     "port must be a port word (str) such as 'u100', not int"),
    (lambda image: kestrum.flash_many(["u100", "u100"], 3, image), ValueError, "port 'u100' is given twice"),
    (lambda image: kestrum.flash_many(["u100"], 256, image), ValueError, "bank must be 0 to 255, not 256"),
    (lambda image: kestrum.flash_many(["u100"], 3, image, bitrate=-1), ValueError,
     "bitrate must be 1 to 4294967295, not -1"),
    (lambda image: kestrum.flash_many(["u100"], 3, os.path.join(os.path.dirname(image), "missing.hex")),
     kestrum.ImageError, "Cannot open image file '%s': No such file or directory"),
])
def test_flash_many_checks_before_it_opens_a_port(make_image, call, kind, text):
    image = make_image(IMAGE)
    with pytest.raises(kind) as caught:
        call(image)
    if "%s" in text:
        text %= os.path.join(os.path.dirname(image), "missing.hex")
    assert str(caught.value) == text
