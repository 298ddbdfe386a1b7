"""Kestrum from Python: one session on a chip's port for many requests.

The package drives the engine of the ``kestrum`` command-line tool through its
shared library, ``libkestrum.so.0``: the port words, requests, time-outs and
retries are those of the tool, but a session opens its port once and keeps it
for any number of requests, and results come back as Python values instead of
printed text.

    import kestrum
    for port in kestrum.ports():
        print(port.word, port.name)
    with kestrum.open("u100", bitrate=115200) as chip:
        ident = chip.identity()
        value = chip.get(0x00010300, 8)
        chip.set(0x00000104, b"\\xa1\\xb2\\xc3")

Nothing is printed: every line the tool would have printed for the same work
goes to the ``on_message`` callback of :func:`open`, if one is given.

Failures raise exceptions derived from :class:`Error`: :class:`ZeqError` for a
ZEQ result other than OK, :class:`OpenError` for a port that cannot be
opened, :class:`TimeoutError` when the chip does not answer in time,
:class:`VerifyError` when VERIFY finds a difference. A bad argument (a port
word that does not name one port, a value too long for a frame) raises
ValueError.

A session belongs to the thread that opened it. At most four sessions may be
open at once.

The library is loaded at the first call: from the path in the environment
variable ``KESTRUM_LIBRARY`` when it is set, else through the system's loader
(``LD_LIBRARY_PATH``, the loader cache), as the Debian package libkestrum0
installs it. The package is typed (``py.typed``).
"""

from __future__ import annotations

import builtins
import ctypes
import dataclasses
import datetime
import os
import time
from typing import Callable, Iterator, List, Optional, Tuple, Union

from . import _native

# A file name as the flash commands and rif_log_file take it.
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__all__ = [
    "Chip", "ChipPort", "Destination", "Error", "Identity", "LogMessage", "Network", "OpenError", "Port",
    "Session", "SessionLimitError", "TGroup", "TimeoutError", "Unit", "UnsupportedError", "VerifyError",
    "ZeqError", "open", "ports", "result_name", "result_text", "version",
]

# ---- Errors -----------------------------------------------------------------


class Error(Exception):
    """A failed request or command.

    ``error`` is the library's negative error number, ``messages`` the text
    the command-line tool would have printed while it failed (also the
    exception's message when there is one).
    """

    def __init__(self, message: str, error: int = _native.ERROR_FAILED, messages: str = "") -> None:
        super().__init__(message)
        self.error = error
        self.messages = messages


class ZeqError(Error):
    """The chip answered with a ZEQ result other than OK.

    ``code`` is the result code (e.g. 0x00010062), ``name`` its name ("HostIf
    command not supported") and ``text`` the text of the tool's result line
    ("00010062 (HostIf command not supported)"). ``data`` holds what the reply
    carried, if anything.
    """

    def __init__(self, code: int, messages: str = "", data: bytes = b"") -> None:
        self.code = code
        self.name = result_name(code)
        self.text = result_text(code)
        self.data = data
        super().__init__("ZEQ code: " + self.text, _native.ERROR_ZEQ, messages)


class OpenError(Error):
    """The port could not be opened; the message is the tool's line and, where known, the reason."""


class SessionLimitError(OpenError):
    """Four sessions are open already: the engine has four transport slots."""


class TimeoutError(Error, builtins.TimeoutError):
    """The chip did not answer within the time-out (500 ms a request)."""


class VerifyError(Error):
    """VERIFY found flash contents that differ from the image; the message says where."""


class UnsupportedError(Error):
    """The request is not possible on this port (a log capture on a port other than UART)."""


# ---- Records ----------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Port:
    """One row of the PORTS listing.

    ``word`` is the port word to open ("u100", "i28", "e0"); ``transport`` is
    "uart", "i2c" or "ethernet"; ``mac`` the interface's own MAC (12 hex
    digits) for Ethernet ports, else None.
    """

    word: str
    name: str
    description: str
    transport: str
    mac: Optional[str]


@dataclasses.dataclass(frozen=True)
class Destination:
    """A ZEQ destination address: chip MAC (12 hex digits), TPG and subsystem id."""

    mac: str
    tpg: int
    subsystem: int


# A ``dest`` argument: a Destination, or (mac, tpg, subsystem) with the MAC as
# 12 hex digits or 6 bytes, the TPG as a number, hex digits or 2 bytes and the
# subsystem id as a number or hex digits.
_DestArg = Union[Destination, Tuple[Union[str, bytes], Union[int, str, bytes], Union[int, str]]]


@dataclasses.dataclass(frozen=True)
class Identity:
    """A chip's firmware identity.

    ``family`` and ``side`` are the names the firmware line prints ("QP52",
    "QN41", "Unknown"; "TX", "RX", "NONE"), ``version`` is (major, minor,
    build), ``raw`` the 8 identity bytes. ``text`` is the firmware line itself,
    ``wait_state`` whether the chip waits for an internal-RAM load.
    """

    family: str
    side: str
    version: Tuple[int, int, int]
    raw: bytes
    text: str = dataclasses.field(default="", repr=False, compare=False)
    wait_state: bool = dataclasses.field(default=False, repr=False, compare=False)


@dataclasses.dataclass(frozen=True)
class ChipPort:
    """A port of a discovered chip."""

    port_id: int
    phys_count: int
    link_type: str


@dataclasses.dataclass(frozen=True)
class TGroup:
    """A TGroup of a discovered chip; ``port_id`` is the upper 10 bits of ``unique_id``."""

    unique_id: int
    tadaptor_bitmap: int
    port_id: int


@dataclasses.dataclass(frozen=True)
class Chip:
    """A chip of a discovered unit, with its ports and TGroups."""

    address: Destination
    ports: List[ChipPort]
    tgroups: List[TGroup]


@dataclasses.dataclass(frozen=True)
class Unit:
    """A discovered unit: its address, type ("UNIT_TYPE_TSwitchDevice", ...), firmware and chips."""

    address: Destination
    type: str
    firmware: Identity
    chips: List[Chip]


@dataclasses.dataclass(frozen=True)
class Network:
    """The network DISCOVER-MAC finds: the manager's address, the units, and the printed tree as ``text``."""

    manager: Destination
    units: List[Unit]
    text: str = dataclasses.field(repr=False)


@dataclasses.dataclass(frozen=True)
class LogMessage:
    """A RIF log message: its arrival ``time`` (a datetime in UTC) and its bytes."""

    time: datetime.datetime
    data: bytes


# ---- Module functions -------------------------------------------------------


def result_name(code: int) -> str:
    """The name of a ZEQ result code, e.g. "HostIf command not supported"."""
    return _native.library().kestrum_result_name(_int32(code)).decode()


def result_text(code: int) -> str:
    """The text of the tool's result line for a code, e.g. "00010062 (HostIf command not supported)"."""
    return _native.library().kestrum_result_text(_int32(code)).decode()


def version() -> str:
    """The version of the library, the version of the kestrum tool it was built with."""
    return _native.library().kestrum_version().decode()


_TRANSPORT_NAMES = {0: "uart", 1: "i2c", 2: "ethernet"}


def ports(on_message: Optional[Callable[[str], None]] = None) -> List[Port]:
    """The ports of this host, as PORTS lists them: serial ports, I2C ports, Ethernet interfaces.

    Raises :class:`Error` when the Ethernet interfaces cannot be listed (as
    PORTS then fails); the messages of the other listings' failures go to
    ``on_message``.
    """
    collector = _Collector(on_message)
    rows = (_native.Port * _native.MAX_LISTED_PORTS)()
    count = ctypes.c_size_t(0)
    status = _native.library().kestrum_ports(rows, len(rows), ctypes.byref(count), collector.function, None)
    collector.reraise()
    if status != _native.OK:
        raise Error(collector.text() or "Failed to get Ethernet devices", status, collector.text())
    listed = []
    for row in rows[: min(count.value, len(rows))]:
        mac = bytes(row.mac).hex().upper() if row.has_mac else None
        listed.append(Port(word=_text(row.word), name=_text(row.name), description=_text(row.description),
                           transport=_TRANSPORT_NAMES.get(row.transport, str(row.transport)), mac=mac))
    return listed


def open(port: str, *, bitrate: Optional[int] = None, debug: bool = False, dry_run: bool = False,
         rif_log_file: Optional[_Path] = None,
         on_message: Optional[Callable[[str], None]] = None, timeout_ms: Optional[int] = None) -> "Session":
    """Opens a port and returns a :class:`Session` on it; use it as a context manager.

    ``port`` is a port word of the command line: "u<N>", "i<addr>",
    "i<addr>-<adapter>", "e<N>" or "e<N>-<mac>" (an "e<N>" port listens for
    the chip's beacon once, here), or a UART on another host:
    "rfc2217://HOST:PORT" or "socket://HOST:PORT". ``bitrate`` is the UART baud or the I2C
    rate in kHz (/bitrate), ``debug`` adds timing lines and traffic dumps
    (/debug), ``dry_run`` writes nothing to the device (/nosend),
    ``rif_log_file`` captures the UART's RIF log stream to that file for the
    session's life (/rif-log-file). ``on_message`` receives every piece of
    text the tool would have printed. ``timeout_ms`` (1 to 60000) is how
    long each exchange waits for its reply, 500 by default (/timeout).

    Raises :class:`OpenError` when the port cannot be opened (its message is
    the tool's line and, where known, the reason), :class:`SessionLimitError`
    when four sessions are open already and ValueError for a port word that
    does not name one port (one that does not parse, or "ua", "ia", "ea" of
    automatic detection).
    """
    return Session(port, bitrate=bitrate, debug=debug, dry_run=dry_run, rif_log_file=rif_log_file,
                   on_message=on_message, timeout_ms=timeout_ms)


# ---- Sessions ---------------------------------------------------------------


class Session:
    """An open port and the requests on it. Made by :func:`open`.

    ``dest`` arguments address another chip than the local one: a
    :class:`Destination`, or a tuple (mac, tpg, subsystem) with the MAC as 12
    hex digits or 6 bytes and TPG and subsystem id as numbers or hex strings
    (as on the command line: ``("000000000000", "0000", "FFFF")``). Without
    ``dest`` the tool's default destination is used.
    """

    def __init__(self, port: str, *, bitrate: Optional[int] = None, debug: bool = False, dry_run: bool = False,
                 rif_log_file: Optional[_Path] = None,
                 on_message: Optional[Callable[[str], None]] = None, timeout_ms: Optional[int] = None) -> None:
        self.port = port
        if timeout_ms is not None and not 1 <= int(timeout_ms) <= 60000:
            raise ValueError("timeout_ms must be 1 to 60000, not %r" % (timeout_ms,))
        self._collector = _Collector(on_message)
        self._handle = ctypes.c_void_p(None)
        options = _native.Options()
        options.bitrate = int(bitrate) if bitrate is not None else 0
        options.debug = 1 if debug else 0
        options.dry_run = 1 if dry_run else 0
        options.timeout_ms = int(timeout_ms) if timeout_ms is not None else 0
        options.rif_log_file = os.fsencode(rif_log_file) if rif_log_file is not None else None
        options.on_message = self._collector.function
        self._collector.begin()
        status = _native.library().kestrum_open(port.encode(), ctypes.byref(options), ctypes.byref(self._handle))
        self._collector.reraise()
        if status != _native.OK:
            text = self._collector.text()
            if status == _native.ERROR_SESSIONS:
                raise SessionLimitError(text or "No more transport slots available", status, text)
            if status == _native.ERROR_ARGUMENT:
                raise ValueError(text or "Not the port word of one port: '%s' (u<N>, i<addr>[-<adapter>], e<N>[-<mac>])"
                                 % port)
            raise OpenError(text or "Failed to open port '%s'" % port, status, text)
        self._capture_batch: List[LogMessage] = []
        self._capture_function = _native.CAPTURE_FN(self._on_log_message)

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A session left open by its owner is closed with it (same thread only).
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        return "<kestrum.Session %s%s>" % (self.port, " closed" if self.closed else "")

    @property
    def closed(self) -> bool:
        """Whether the session is closed."""
        return not self._handle

    def close(self) -> None:
        """Closes the port; the session cannot be used afterwards. Closing twice does nothing."""
        if not self._handle:
            return
        self._collector.begin()
        status = _native.library().kestrum_close(self._handle)
        if status == _native.ERROR_THREAD:
            raise Error("a session is closed by the thread that opened it", status)
        self._handle = ctypes.c_void_p(None)
        self._collector.reraise()
        if status != _native.OK:
            raise Error(self._collector.text() or "the port did not close", status, self._collector.text())

    # ---- Leaves ----

    def get(self, leaf: int, size: int, *, params: Optional[bytes] = None, dest: Optional[_DestArg] = None) -> bytes:
        """Reads ``size`` bytes of a leaf (ZEQGET), or with ``params`` sends them along (ZEQGETP).

        Returns the bytes the chip replied with (for a plain get at most ``size``).
        """
        out = ctypes.create_string_buffer(_native.MAX_DATA)
        length = ctypes.c_size_t(0)
        code = ctypes.c_int32(0)
        params_bytes = bytes(params) if params is not None else None
        where = _dest(dest)
        status = self._call(lambda lib, handle: lib.kestrum_get(
            handle, where, leaf, size, params_bytes, len(params_bytes) if params_bytes is not None else 0, out,
            len(out), ctypes.byref(length), ctypes.byref(code)))
        data = out.raw[: min(length.value, len(out))]
        self._check(status, code.value, data)
        return data

    def set(self, leaf: int, data: bytes, *, dest: Optional[_DestArg] = None) -> None:
        """Writes ``data`` to a leaf (ZEQSET)."""
        value = bytes(data)
        code = ctypes.c_int32(0)
        where = _dest(dest)
        status = self._call(lambda lib, handle: lib.kestrum_set(handle, where, leaf, value, len(value),
                                                                ctypes.byref(code)))
        self._check(status, code.value)

    def identity(self, *, dest: Optional[_DestArg] = None) -> Identity:
        """Reads the chip's firmware identity (leaf 00010300) and decodes it."""
        record = _native.FwIdentity()
        where = _dest(dest)
        status = self._call(lambda lib, handle: lib.kestrum_identity(handle, where, ctypes.byref(record)))
        self._check(status, record.result_code)
        return _identity(record)

    # ---- Flash ----

    def erase(self, bank: int, *, dest: Optional[_DestArg] = None, eprom_leaf: Optional[int] = None,
              progress: Optional[Callable[[int], None]] = None) -> None:
        """ERASE of a flash bank (0xFF: the whole flash). ``progress`` receives percentages."""
        where, number = _dest(dest), int(bank)
        self._flash(lambda lib, handle, options: lib.kestrum_erase(handle, where, number, options),
                    None, eprom_leaf, None, None, progress)

    def burn(self, bank: int, file: _Path, *, dest: Optional[_DestArg] = None, block_size: Optional[int] = None,
             eprom_leaf: Optional[int] = None, include: Optional[Tuple[int, int]] = None,
             exclude: Optional[Tuple[int, int]] = None, progress: Optional[Callable[[int], None]] = None) -> None:
        """BURN of an Intel HEX image into a flash bank.

        ``include`` or ``exclude`` (address, size) limit it to, or keep it
        off, one range of the image; ``progress`` receives percentages.
        """
        where, number, path = _dest(dest), int(bank), os.fsencode(file)
        self._flash(lambda lib, handle, options: lib.kestrum_burn(handle, where, number, path, options),
                    block_size, eprom_leaf, include, exclude, progress)

    def verify(self, bank: int, file: _Path, *, dest: Optional[_DestArg] = None, block_size: Optional[int] = None,
               eprom_leaf: Optional[int] = None, include: Optional[Tuple[int, int]] = None,
               exclude: Optional[Tuple[int, int]] = None, progress: Optional[Callable[[int], None]] = None) -> None:
        """VERIFY of a flash bank against an Intel HEX image; raises :class:`VerifyError` on a difference."""
        where, number, path = _dest(dest), int(bank), os.fsencode(file)
        self._flash(lambda lib, handle, options: lib.kestrum_verify(handle, where, number, path, options),
                    block_size, eprom_leaf, include, exclude, progress)

    def load(self, file: _Path, *, dest: Optional[_DestArg] = None, block_size: Optional[int] = None,
             progress: Optional[Callable[[int], None]] = None) -> None:
        """LOAD of an image into the internal RAM of a waiting chip, or of a UPT file's leaf values."""
        where, path = _dest(dest), os.fsencode(file)
        self._flash(lambda lib, handle, options: lib.kestrum_load(handle, where, path, options),
                    block_size, None, None, None, progress)

    # ---- Discovery ----

    def discover(self) -> Network:
        """DISCOVER-MAC: the network of units behind the local chip."""
        record = _native.Network()
        status = self._call(lambda lib, handle: lib.kestrum_discover(handle, ctypes.byref(record)))
        self._check(status, record.result_code)
        units: List[Unit] = []
        for unit in record.units[: min(record.units_count, _native.MAX_UNITS)]:
            chips: List[Chip] = []
            for chip in unit.chips[: min(unit.chips_count, _native.MAX_CHIPS)]:
                chip_ports = [ChipPort(port_id=p.port_id, phys_count=p.phys_count, link_type=_text(p.link_type_name))
                              for p in chip.ports[: min(chip.ports_count, _native.MAX_PORTS)]]
                tgroups = [TGroup(unique_id=t.unique_id, tadaptor_bitmap=t.tadaptor_bitmap, port_id=t.port_id)
                           for t in chip.tgroups[: min(chip.tgroups_count, _native.MAX_TGROUPS)]]
                chips.append(Chip(address=_destination(chip.address), ports=chip_ports, tgroups=tgroups))
            units.append(Unit(address=_destination(unit.address), type=_text(unit.type_name),
                              firmware=_identity(unit.firmware), chips=chips))
        text = ctypes.string_at(ctypes.addressof(record) + _native.NETWORK_TEXT_OFFSET,
                                min(record.text_length, _native.NETWORK_TEXT_SIZE))
        return Network(manager=_destination(record.manager), units=units, text=text.decode("utf-8", "replace"))

    # ---- Logs ----

    def logs(self, duration: Optional[float] = None, max_messages: Optional[int] = None) -> Iterator[LogMessage]:
        """The RIF log messages of a UART session as they arrive, for ``duration`` seconds (None: no limit).

        A generator: leaving the loop (``break``) ends the capture, and the
        session goes on; so does reaching ``max_messages`` messages (None: no
        limit). The session's RIF log file, if set, receives every message
        as MONITOR writes it. Raises :class:`UnsupportedError` on a port other
        than UART.
        """
        deadline = None if duration is None else time.monotonic() + float(duration)
        delivered = 0
        if max_messages is not None and max_messages <= 0:
            return
        while True:
            slice_s = 0.1
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                slice_s = min(slice_s, left)
            limits = _native.CaptureLimits(duration_ms=max(1, int(slice_s * 1000)), max_messages=0)
            if max_messages is not None:
                limits.max_messages = max(1, int(max_messages) - delivered)
            self._capture_batch = []
            status = self._call(lambda lib, handle: lib.kestrum_capture(handle, self._capture_function, None,
                                                                        ctypes.byref(limits)))
            batch, self._capture_batch = self._capture_batch, []
            self._check(status, 0)
            for message in batch:
                yield message
                delivered += 1
                if max_messages is not None and delivered >= max_messages:
                    return

    # ---- Inside ----

    def _on_log_message(self, message: ctypes._Pointer[_native.LogMessage], _user: Optional[int]) -> int:
        try:
            entry = message.contents
            data = ctypes.string_at(entry.data, entry.length) if entry.data and entry.length else b""
            when = _EPOCH + datetime.timedelta(microseconds=entry.time_us)
            self._capture_batch.append(LogMessage(time=when, data=data))
        except BaseException as caught:  # never let an exception cross the C frames
            if self._collector.failure is None:
                self._collector.failure = caught
            return 1
        return 0

    def _call(self, call: Callable[[_native.Library, ctypes.c_void_p], int]) -> int:
        """Runs call(library, handle) on the open session, its messages collected."""
        if not self._handle:
            raise Error("the session is closed", _native.ERROR_ARGUMENT)
        self._collector.begin()
        status = call(_native.library(), self._handle)
        self._collector.reraise()
        return status

    def _flash(self, call: Callable[[_native.Library, ctypes.c_void_p, _native.Pointer], int],
               block_size: Optional[int], eprom_leaf: Optional[int], include: Optional[Tuple[int, int]],
               exclude: Optional[Tuple[int, int]], progress: Optional[Callable[[int], None]]) -> None:
        """Runs call(library, handle, options) with the flash options made of the other arguments."""
        options = _native.FlashOptions()
        options.block_size = int(block_size) if block_size is not None else 0
        options.eprom_leaf = int(eprom_leaf) if eprom_leaf is not None else 0
        if include is not None:
            options.include_given = 1
            options.include_address, options.include_size = (int(v) for v in include)
        if exclude is not None:
            options.exclude_given = 1
            options.exclude_address, options.exclude_size = (int(v) for v in exclude)
        collector = self._collector

        def on_progress(percent: int, _user: Optional[int]) -> None:
            try:
                if progress is not None:
                    progress(percent)
            except BaseException as caught:
                if collector.failure is None:
                    collector.failure = caught

        progress_function = _native.PROGRESS_FN(on_progress)
        options.progress = progress_function
        status = self._call(lambda lib, handle: call(lib, handle, ctypes.byref(options)))
        self._check(status, 0)

    def _check(self, status: int, code: int, data: bytes = b"") -> None:
        if status == _native.OK:
            return
        text = self._collector.text()
        if status == _native.ERROR_ZEQ:
            raise ZeqError(code, text, data)
        if status == _native.ERROR_TIMEOUT:
            raise TimeoutError(text or "Timeout reached", status, text)
        if status == _native.ERROR_VERIFY:
            raise VerifyError(text or "Verify failed", status, text)
        if status == _native.ERROR_UNSUPPORTED:
            raise UnsupportedError(text or "not supported on this port", status, text)
        if status == _native.ERROR_ARGUMENT:
            raise ValueError(text or "bad argument (%s)" % _error_name(status))
        raise Error(text or _error_name(status), status, text)


# ---- Helpers ----------------------------------------------------------------

_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


class _Collector:
    """The message callback of a session or call: keeps the text of the call
    in progress and hands each piece to the user's callback. An exception of
    a user callback is kept and raised once the library call returned."""

    def __init__(self, on_message: Optional[Callable[[str], None]]) -> None:
        self._on_message = on_message
        self._pieces: List[str] = []
        self.failure: Optional[BaseException] = None
        self.function = _native.MESSAGE_FN(self._receive)

    def begin(self) -> None:
        self._pieces = []
        self.failure = None

    def text(self) -> str:
        return "".join(self._pieces).strip("\r\n")

    def reraise(self) -> None:
        if self.failure is not None:
            failure, self.failure = self.failure, None
            raise failure

    def _receive(self, text: Optional[int], length: int, _user: Optional[int]) -> None:
        try:
            piece = ctypes.string_at(text, length).decode("utf-8", "replace") if text else ""
            self._pieces.append(piece)
            if self._on_message is not None and self.failure is None:
                self._on_message(piece)
        except BaseException as caught:  # never let an exception cross the C frames
            self.failure = caught


def _text(field: bytes) -> str:
    return field.decode("utf-8", "replace")


def _error_name(status: int) -> str:
    return _native.library().kestrum_error_name(status).decode()


def _int32(value: int) -> int:
    value = int(value) & 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def _hex_number(value: Union[int, str], bits: int, what: str) -> int:
    number = int(value, 16) if isinstance(value, str) else int(value)
    if not 0 <= number < (1 << bits):
        raise ValueError("%s out of range: %r" % (what, value))
    return number


def _dest(dest: Optional[_DestArg]) -> Optional[ctypes._Pointer[_native.Dest]]:
    """The C destination of a ``dest`` argument, or None for the default."""
    if dest is None:
        return None
    mac_given: Union[str, bytes]
    tpg_given: Union[int, str, bytes]
    subsystem_given: Union[int, str]
    if isinstance(dest, Destination):
        mac_given, tpg_given, subsystem_given = dest.mac, dest.tpg, dest.subsystem
    else:
        mac_given, tpg_given, subsystem_given = dest
    if isinstance(mac_given, str):
        mac = bytes.fromhex(mac_given.replace(":", "").replace("-", ""))
    else:
        mac = bytes(mac_given)
    if len(mac) != 6:
        raise ValueError("a MAC has 6 bytes: %r" % (mac,))
    if isinstance(tpg_given, (bytes, bytearray)):
        if len(tpg_given) != 2:
            raise ValueError("a TPG has 2 bytes: %r" % (tpg_given,))
        tpg_given = int.from_bytes(tpg_given, "big")
    tpg = _hex_number(tpg_given, 16, "TPG")
    subsystem = _hex_number(subsystem_given, 16, "subsystem id")
    record = _native.Dest()
    record.mac[:] = list(mac)
    record.tpg[:] = [tpg >> 8, tpg & 0xFF]
    record.subsystem_id = subsystem
    return ctypes.pointer(record)


def _destination(record: _native.Dest) -> Destination:
    return Destination(mac=bytes(record.mac).hex().upper(), tpg=(record.tpg[0] << 8) | record.tpg[1],
                       subsystem=record.subsystem_id)


def _identity(record: _native.FwIdentity) -> Identity:
    return Identity(family=_text(record.family_name), side=_text(record.side_name),
                    version=(record.major, record.minor, record.build), raw=bytes(record.raw),
                    text=_text(record.text), wait_state=bool(record.wait_state))
