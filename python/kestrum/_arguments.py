"""The checks of the arguments: every number is range-checked before
anything is sent, a value of the wrong type raises TypeError and one out of
its range ValueError, each naming the argument and what it may be."""

from __future__ import annotations

import ctypes
import math
import operator
import os
from typing import Optional, Tuple, Union

from . import _native
from ._records import Destination

# A file name as the flash calls and rif_log_file take it.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# A ``dest`` argument: a Destination, or (mac, tpg, subsystem) with the MAC as
# 12 hex digits or 6 bytes, the TPG as a number, hex digits or 2 bytes and the
# subsystem id as a number or hex digits.
DestArg = Union[Destination, Tuple[Union[str, bytes], Union[int, str, bytes], Union[int, str]]]

U32_MAX = 0xFFFFFFFF


def _shown(number: int, in_hex: bool) -> str:
    if not in_hex:
        return "%d" % number
    return "-0x%X" % -number if number < 0 else "0x%X" % number


def integer(value: object, name: str) -> int:
    """``value`` as an int (anything with __index__); TypeError otherwise."""
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None


def ranged(value: object, name: str, low: int, high: int, in_hex: bool = False) -> int:
    """``value`` as an int in low..high; ValueError naming the range otherwise."""
    number = integer(value, name)
    if not low <= number <= high:
        raise ValueError("%s must be %s to %s, not %s" % (name, _shown(low, in_hex), _shown(high, in_hex),
                                                          _shown(number, in_hex)))
    return number


def u32(value: object, name: str) -> int:
    """An address or leaf: 0 to 0xFFFFFFFF."""
    return ranged(value, name, 0, U32_MAX, in_hex=True)


def int32(value: object, name: str) -> int:
    """A 32-bit result code, signed or not, as the signed number C takes."""
    number = ranged(value, name, -0x80000000, U32_MAX, in_hex=True)
    return number - (1 << 32) if number > 0x7FFFFFFF else number


def data(value: object, name: str, most: int = _native.MAX_DATA) -> bytes:
    """Bytes of a request (bytes, bytearray, memoryview), at most ``most`` of them."""
    if isinstance(value, str) or not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError("%s must be bytes, not %s" % (name, type(value).__name__))
    result = bytes(value)
    if len(result) > most:
        raise ValueError("%s must be 0 to %d bytes, not %d" % (name, most, len(result)))
    return result


def seconds(value: object, name: str) -> float:
    """A duration: a finite number of seconds, 0 or more."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a number of seconds, not %s" % (name, type(value).__name__))
    number = float(value)
    if not (math.isfinite(number) and number >= 0):
        raise ValueError("%s must be 0 or more seconds, not %r" % (name, value))
    return number


def _no_nul(text: bytes, name: str, shown: object) -> bytes:
    if b"\0" in text:
        raise ValueError("%s must not hold a NUL character: %r" % (name, shown))
    return text


def port_word(value: object) -> bytes:
    """A port word ("u100", "i28-1", "e0-020000000B01") as the library takes it."""
    if not isinstance(value, str):
        raise TypeError("port must be a port word (str) such as 'u100', not %s" % type(value).__name__)
    return _no_nul(value.encode(), "port", value)


def path(value: object, name: str) -> bytes:
    """A file name (str, bytes or os.PathLike) as the library takes it."""
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError("%s must be a file name (str, bytes or os.PathLike), not %s" % (name, type(value).__name__))
    return _no_nul(os.fsencode(value), name, value)


def _hex_field(value: Union[int, str], name: str, high: int) -> int:
    if isinstance(value, str):
        try:
            number = int(value, 16)
        except ValueError:
            raise ValueError("%s must be hex digits or a number, not %r" % (name, value)) from None
        return ranged(number, name, 0, high, in_hex=True)
    return ranged(value, name, 0, high, in_hex=True)


def dest(given: Optional[DestArg]) -> Optional["ctypes._Pointer[_native.Dest]"]:
    """The C destination of a ``dest`` argument, or None for the default."""
    if given is None:
        return None
    mac_given: Union[str, bytes]
    tpg_given: Union[int, str, bytes]
    subsystem_given: Union[int, str]
    if isinstance(given, Destination):
        mac_given, tpg_given, subsystem_given = given.mac, given.tpg, given.subsystem
    elif isinstance(given, tuple) and len(given) == 3:
        mac_given, tpg_given, subsystem_given = given
    else:
        raise TypeError("dest must be a Destination or (mac, tpg, subsystem), not %r" % (given,))
    if isinstance(mac_given, str):
        try:
            mac = bytes.fromhex(mac_given.replace(":", "").replace("-", ""))
        except ValueError:
            raise ValueError("dest MAC must be 12 hex digits or 6 bytes, not %r" % (mac_given,)) from None
    elif isinstance(mac_given, (bytes, bytearray)):
        mac = bytes(mac_given)
    else:
        raise TypeError("dest MAC must be 12 hex digits or 6 bytes, not %s" % type(mac_given).__name__)
    if len(mac) != 6:
        raise ValueError("dest MAC must be 12 hex digits or 6 bytes, not %r" % (mac_given,))
    if isinstance(tpg_given, (bytes, bytearray)):
        if len(tpg_given) != 2:
            raise ValueError("dest TPG must be 2 bytes, not %r" % (tpg_given,))
        tpg_given = int.from_bytes(tpg_given, "big")
    tpg = _hex_field(tpg_given, "dest TPG", 0xFFFF)
    subsystem = _hex_field(subsystem_given, "dest subsystem id", 0xFFFF)
    record = _native.Dest()
    record.mac[:] = list(mac)
    record.tpg[:] = [tpg >> 8, tpg & 0xFF]
    record.subsystem_id = subsystem
    return ctypes.pointer(record)


def partial_range(value: Optional[Tuple[int, int]], name: str) -> Optional[Tuple[int, int]]:
    """An (address, size) range of partial programming: 32-bit numbers, multiples of 4."""
    if value is None:
        return None
    if not isinstance(value, tuple) or len(value) != 2:
        raise TypeError("%s must be (address, size), not %r" % (name, value))
    address = u32(value[0], name + " address")
    size = u32(value[1], name + " size")
    for number, what in ((address, "address"), (size, "size")):
        if number % 4 != 0:
            raise ValueError("%s %s must be a multiple of 4, not 0x%X" % (name, what, number))
    return address, size
