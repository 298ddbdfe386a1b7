"""Sessions: an open port and the calls on it, and the port listing."""

from __future__ import annotations

import ctypes
import datetime
import json
import os
import threading
import time
import weakref
from typing import TYPE_CHECKING, Callable, Iterator, List, Optional, Tuple

from . import _arguments, _native
from ._arguments import DestArg, Path
from ._call import Call
from ._errors import CancelledError, Error, ImageError, OpenError, SessionLimitError
from ._failures import call_failure, carrying, flash_failure, leaf_failure, open_failure, stage_name
from ._interrupt import cancelling
from ._records import (CallResult, Chip, ChipPort, Destination, Identity, LeafValue, LogMessage, Network, Port,
                       Progress, Record, TGroup, Unit)

_TRANSPORT_NAMES = {0: "uart", 1: "i2c", 2: "ethernet"}
_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
_NOT_ONE_PORT = "Not the port word of one port: '%s' (u<N>, i<addr>[-<adapter>], e<N>[-<mac>])"
# Room for a call's run record at first; more is made when a record needs it.
_RECORD_ROOM = 16 * 1024

if TYPE_CHECKING:
    # One library call on an open session: call(library, handle) -> its status.
    _Invoke = Callable[[_native.Library, ctypes.c_void_p], int]
    # One flash call: call(library, handle, dest, options, extras) -> its status.
    _FlashInvoke = Callable[[_native.Library, ctypes.c_void_p, _native.Pointer, _native.Pointer, _native.Pointer],
                            int]


def ports(on_message: Optional[Callable[[str], None]] = None) -> List[Port]:
    """The ports of this host, as PORTS lists them: serial ports, I2C ports, Ethernet interfaces.

    Raises :class:`Error` when the Ethernet interfaces cannot be listed (as
    PORTS then fails); the messages of the other listings' failures go to
    ``on_message``.
    """
    call = Call("", "port listing", on_message)
    function = _native.MESSAGE_FN(lambda text, length, _user: call.receive(text, length))
    rows = (_native.Port * _native.MAX_LISTED_PORTS)()
    count = ctypes.c_size_t(0)
    status = _native.library().kestrum_ports(rows, len(rows), ctypes.byref(count), function, None)
    call.finish()
    if call.failure is not None:
        raise call.failure
    if status != _native.OK:
        raise Error(call.first_line() or "Failed to get Ethernet devices", status, call.transcript())
    listed = []
    for row in rows[: min(count.value, len(rows))]:
        mac = bytes(row.mac).hex().upper() if row.has_mac else None
        listed.append(Port(word=_text(row.word), name=_text(row.name), description=_text(row.description),
                           transport=_TRANSPORT_NAMES.get(row.transport, str(row.transport)), mac=mac))
    return listed


def open(port: str, *, bitrate: Optional[int] = None, debug: bool = False, dry_run: bool = False,
         rif_log_file: Optional[Path] = None, on_message: Optional[Callable[[str], None]] = None,
         timeout_ms: Optional[int] = None) -> "Session":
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

    Raises :class:`OpenError` when the port cannot be opened (``reason``
    says why; a port this program has open already does not open again),
    TypeError for a port that is not a str and ValueError for a port word
    that does not name one port (one that does not parse, or "ua", "ia",
    "ea" of automatic detection), a bitrate outside 1 to 0xFFFFFFFF or a
    timeout_ms outside 1 to 60000.
    """
    return Session(port, bitrate=bitrate, debug=debug, dry_run=dry_run, rif_log_file=rif_log_file,
                   on_message=on_message, timeout_ms=timeout_ms)


def _message_function(session: "weakref.ref[Session]") -> _native.Callback:
    def receive(text: Optional[int], length: int, _user: Optional[int]) -> None:
        try:
            alive = session()
            call = alive._current if alive is not None else None
            if call is not None:
                call.receive(text, length)
        except BaseException:  # never let an exception cross the C frames
            pass

    return _native.MESSAGE_FN(receive)


def _capture_function(session: "weakref.ref[Session]") -> _native.Callback:
    def deliver(message: "ctypes._Pointer[_native.LogMessage]", _user: Optional[int]) -> int:
        call: Optional[Call] = None
        try:
            alive = session()
            call = alive._current if alive is not None else None
            if alive is None or call is None:
                return 1
            entry = message.contents
            data = ctypes.string_at(entry.data, entry.length) if entry.data and entry.length else b""
            alive._captured.append(LogMessage(time=_EPOCH + datetime.timedelta(microseconds=entry.time_us),
                                              data=data))
            return 1 if call.stop else 0
        except BaseException as caught:  # never let an exception cross the C frames
            if call is not None:
                call.fail(caught)
            return 1

    return _native.CAPTURE_FN(deliver)


class Session:
    """An open port and the requests on it. Made by :func:`open`.

    A session may be used from any thread, one call at a time: a call made
    while another thread's call runs on the same session waits for it.
    Sessions run side by side: calls on different sessions, from different
    threads, run at the same time. :meth:`cancel` stops the running call
    from any thread; Ctrl-C in the main thread stops the main thread's call
    and raises KeyboardInterrupt once it has stopped. A callback (``progress``,
    ``on_message``) that raises cancels its call, which raises that
    exception; a callback may use other sessions, not its own.

    Every call's result carries the call's run record in ``record`` (the
    JSON object the tool's /report writes for the same work, as a dict):
    :meth:`get` returns a :class:`LeafValue` (bytes), :meth:`identity` an
    :class:`Identity`, :meth:`discover` a :class:`Network`, and the calls
    that returned None before (:meth:`set`, :meth:`erase`, :meth:`burn`,
    :meth:`verify`, :meth:`load`) a :class:`CallResult`; the exception of a
    failed call has it in ``record`` too.

    ``dest`` arguments address another chip than the local one: a
    :class:`Destination`, or a tuple (mac, tpg, subsystem) with the MAC as 12
    hex digits or 6 bytes and TPG and subsystem id as numbers or hex strings
    (as on the command line: ``("000000000000", "0000", "FFFF")``). Without
    ``dest`` the tool's default destination is used.
    """

    port: str

    def __init__(self, port: str, *, bitrate: Optional[int] = None, debug: bool = False, dry_run: bool = False,
                 rif_log_file: Optional[Path] = None,
                 on_message: Optional[Callable[[str], None]] = None, timeout_ms: Optional[int] = None) -> None:
        word = _arguments.port_word(port)
        timeout = _arguments.ranged(timeout_ms, "timeout_ms", 1, 60000) if timeout_ms is not None else 0
        self._handle = ctypes.c_void_p(None)
        self.port = port
        self._on_message = on_message
        self._lock = threading.Lock()  # one call at a time
        self._handle_lock = threading.RLock()  # a cancel against the close
        self._current: Optional[Call] = None
        self._caller: Optional[int] = None
        self._captured: List[LogMessage] = []
        self._record_buffer = ctypes.create_string_buffer(_RECORD_ROOM)
        own = weakref.ref(self)
        self._message_function = _message_function(own)
        self._capture_function = _capture_function(own)
        options = _native.Options()
        options.bitrate = _arguments.ranged(bitrate, "bitrate", 1, _arguments.U32_MAX) if bitrate is not None else 0
        options.debug = 1 if debug else 0
        options.dry_run = 1 if dry_run else 0
        options.timeout_ms = timeout
        options.rif_log_file = _arguments.path(rif_log_file, "rif_log_file") if rif_log_file is not None else None
        options.on_message = self._message_function
        call = self._begin("open")
        status = _native.ERROR_NOT_OPEN
        try:
            # Ctrl-C waits for the open (at most a beacon's wait) and then
            # raises, the port closed again.
            with cancelling(self, call):
                status = _native.library().kestrum_open(word, ctypes.byref(options), ctypes.byref(self._handle))
        except BaseException:
            self._close_quietly()
            raise
        finally:
            self._end(call)
        if call.failure is not None:
            # The user's on_message raised: the port does not stay open behind the exception.
            if status == _native.OK:
                self._close_quietly()
            raise call.failure
        if status == _native.OK:
            return
        reason = (call.lines() or ["it did not open"])[-1]
        if status == _native.ERROR_ARGUMENT:
            raise ValueError(_NOT_ONE_PORT % port)
        if status == _native.ERROR_SESSIONS:
            raise SessionLimitError(port, reason, status, call.transcript())
        raise OpenError(port, reason, status, call.transcript())

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A session left open by its owner is closed with it.
        try:
            self._close_quietly()
        except Exception:
            pass

    def __repr__(self) -> str:
        return "<kestrum.Session %s%s>" % (self.port, " closed" if self.closed else "")

    @property
    def closed(self) -> bool:
        """Whether the session is closed."""
        return not self._handle

    def close(self) -> None:
        """Closes the port; the session cannot be used afterwards. Closing twice does nothing.

        A call running on the session in another thread is waited for
        (:meth:`cancel` it first to have it end soon).
        """
        self._refuse_own_callback()
        with self._lock:
            with self._handle_lock:
                handle, self._handle = self._handle, ctypes.c_void_p(None)
            if not handle:
                return
            call = self._begin("close")
            try:
                status = _native.library().kestrum_close(handle)
            finally:
                self._end(call)
        self._raise_failure(call)
        if status != _native.OK:
            raise call_failure(call, status)

    def cancel(self) -> None:
        """Asks the call running on this session to stop; from any thread.

        The call stops at its next request boundary (between flash blocks,
        between capture reads, at the latest when the exchange on the wire
        ends or times out) and raises :class:`CancelledError`. A cancel while
        no call runs does nothing. A cancelled burn leaves a partial image in
        the bank: VERIFY fails until it is burned again.
        """
        call = self._current
        if call is not None:
            call.stop = True
        with self._handle_lock:
            if self._handle:
                _native.library().kestrum_cancel(self._handle)

    # ---- Leaves ----

    def get(self, leaf: int, size: int, *, params: Optional[bytes] = None,
            dest: Optional[DestArg] = None) -> LeafValue:
        """Reads ``size`` bytes of a leaf (ZEQGET), or with ``params`` sends them along (ZEQGETP).

        Returns the bytes the chip replied with (for a plain get at most
        ``size``): a :class:`LeafValue`, bytes with the call's run record in
        ``record``. ``leaf`` is 0 to 0xFFFFFFFF, ``size`` 0 to 4068 and
        ``params`` at most 4068 bytes; ValueError otherwise, before anything
        is sent.
        """
        address = _arguments.u32(leaf, "leaf")
        count = _arguments.ranged(size, "size", 0, _native.MAX_DATA)
        params_bytes = _arguments.data(params, "params") if params is not None else None
        where = _arguments.dest(dest)
        out = ctypes.create_string_buffer(_native.MAX_DATA)
        length = ctypes.c_size_t(0)
        code = ctypes.c_int32(0)
        status, call = self._run("get", lambda lib, handle: lib.kestrum_get(
            handle, where, address, count, params_bytes, len(params_bytes) if params_bytes is not None else 0, out,
            len(out), ctypes.byref(length), ctypes.byref(code)))
        data = out.raw[: min(length.value, len(out))]
        if status != _native.OK:
            raise leaf_failure(call, status, address, code.value, data)
        return LeafValue(data, call.record)

    def set(self, leaf: int, data: bytes, *, dest: Optional[DestArg] = None) -> CallResult:
        """Writes ``data`` (at most 4068 bytes) to a leaf (ZEQSET); returns the call's :class:`CallResult`."""
        address = _arguments.u32(leaf, "leaf")
        value = _arguments.data(data, "data")
        code = ctypes.c_int32(0)
        where = _arguments.dest(dest)
        status, call = self._run("set", lambda lib, handle: lib.kestrum_set(handle, where, address, value, len(value),
                                                                            ctypes.byref(code)))
        if status != _native.OK:
            raise leaf_failure(call, status, address, code.value)
        return CallResult("set", call.record)

    def identity(self, *, dest: Optional[DestArg] = None) -> Identity:
        """Reads the chip's firmware identity (leaf 00010300) and decodes it."""
        record = _native.FwIdentity()
        where = _arguments.dest(dest)
        status, call = self._run("identity", lambda lib, handle: lib.kestrum_identity(handle, where,
                                                                                      ctypes.byref(record)))
        if status != _native.OK:
            raise leaf_failure(call, status, _native.FW_IDENTITY_LEAF, record.result_code)
        return _identity(record, call.record)

    # ---- Flash ----

    def erase(self, bank: int, *, dest: Optional[DestArg] = None, eprom_leaf: Optional[int] = None,
              progress: Optional[Callable[[int], None]] = None,
              on_progress: Optional[Callable[[Progress], None]] = None) -> CallResult:
        """ERASE of a flash bank (0 to 255; 0xFF: the whole flash).

        ``progress`` receives the percentages the tool prints,
        ``on_progress`` each :class:`Progress` event.
        """
        number = _bank(bank)
        return self._flash("erase", number, None, dest, None, eprom_leaf, None, None, progress, on_progress,
                           lambda lib, handle, where, options, extras: lib.kestrum_erase_ex(
                               handle, where, number, options, extras))

    def burn(self, bank: int, file: Path, *, dest: Optional[DestArg] = None, block_size: Optional[int] = None,
             eprom_leaf: Optional[int] = None, include: Optional[Tuple[int, int]] = None,
             exclude: Optional[Tuple[int, int]] = None, progress: Optional[Callable[[int], None]] = None,
             on_progress: Optional[Callable[[Progress], None]] = None) -> CallResult:
        """BURN of an Intel HEX image into a flash bank (0 to 255).

        ``include`` or ``exclude`` (address, size; multiples of 4) limit it
        to, or keep it off, one range of the image; ``progress`` receives
        percentages, ``on_progress`` each :class:`Progress` event.

        Raises :class:`ImageError` for an image file that does not open or is
        damaged (nothing is sent then), :class:`IncompatibleImageError` for
        an image of another chip, :class:`FlashError` when a stage fails,
        :class:`TimeoutError` when the chip does not answer.
        """
        number, path = _bank(bank), _arguments.path(file, "file")
        return self._flash("burn", number, path, dest, block_size, eprom_leaf, include, exclude, progress,
                           on_progress, lambda lib, handle, where, options, extras: lib.kestrum_burn_ex(
                               handle, where, number, path, options, extras))

    def verify(self, bank: int, file: Path, *, dest: Optional[DestArg] = None, block_size: Optional[int] = None,
               eprom_leaf: Optional[int] = None, include: Optional[Tuple[int, int]] = None,
               exclude: Optional[Tuple[int, int]] = None, progress: Optional[Callable[[int], None]] = None,
               on_progress: Optional[Callable[[Progress], None]] = None) -> CallResult:
        """VERIFY of a flash bank against an Intel HEX image; raises :class:`VerifyError` on a difference."""
        number, path = _bank(bank), _arguments.path(file, "file")
        return self._flash("verify", number, path, dest, block_size, eprom_leaf, include, exclude, progress,
                           on_progress, lambda lib, handle, where, options, extras: lib.kestrum_verify_ex(
                               handle, where, number, path, options, extras))

    def load(self, file: Path, *, dest: Optional[DestArg] = None, block_size: Optional[int] = None,
             progress: Optional[Callable[[int], None]] = None,
             on_progress: Optional[Callable[[Progress], None]] = None) -> CallResult:
        """LOAD of an image into the internal RAM of a waiting chip, or of a UPT file's leaf values."""
        path = _arguments.path(file, "file")
        return self._flash("load", None, path, dest, block_size, None, None, None, progress, on_progress,
                           lambda lib, handle, where, options, extras: lib.kestrum_load_ex(
                               handle, where, path, options, extras))

    # ---- Discovery ----

    def discover(self) -> Network:
        """DISCOVER-MAC: the network of units behind the local chip."""
        record = _native.Network()
        status, call = self._run("discovery", lambda lib, handle: lib.kestrum_discover(handle,
                                                                                       ctypes.byref(record)))
        if status != _native.OK:
            raise leaf_failure(call, status, None, record.result_code)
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
        return Network(manager=_destination(record.manager), units=units, text=text.decode("utf-8", "replace"),
                       record=call.record)

    # ---- Logs ----

    def logs(self, duration: Optional[float] = None, max_messages: Optional[int] = None) -> Iterator[LogMessage]:
        """The RIF log messages of a UART session as they arrive, for ``duration`` seconds (None: no limit).

        A generator: leaving the loop (``break``) ends the capture, and the
        session goes on; so does reaching ``max_messages`` messages (None: no
        limit). The session's RIF log file, if set, receives every message
        as MONITOR writes it. Raises :class:`UnsupportedError` on a port other
        than UART, :class:`CancelledError` after a :meth:`cancel`.
        """
        span = _arguments.seconds(duration, "duration") if duration is not None else None
        most = _arguments.ranged(max_messages, "max_messages", 0, _arguments.U32_MAX) \
            if max_messages is not None else None
        return self._capture(span, most)

    def _capture(self, span: Optional[float], most: Optional[int]) -> Iterator[LogMessage]:
        deadline = None if span is None else time.monotonic() + span
        delivered = 0
        if most == 0:
            return
        while True:
            slice_s = 0.1
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                slice_s = min(slice_s, left)
            limits = _native.CaptureLimits(duration_ms=max(1, int(slice_s * 1000)), max_messages=0)
            if most is not None:
                limits.max_messages = max(1, most - delivered)
            status, call = self._run("capture", lambda lib, handle: lib.kestrum_capture(
                handle, self._capture_function, None, ctypes.byref(limits)))
            batch, self._captured = self._captured, []
            if status != _native.OK:
                raise call_failure(call, status)
            if call.stop:
                raise carrying(CancelledError("capture", port=self.port, messages=call.transcript()), call)
            for message in batch:
                yield message
                delivered += 1
                if most is not None and delivered >= most:
                    return

    # ---- Inside ----

    def _begin(self, operation: str) -> Call:
        call = Call(self.port, operation, self._on_message, self.cancel)
        self._current = call
        self._caller = threading.get_ident()
        return call

    def _end(self, call: Call) -> None:
        self._current = None
        self._caller = None
        call.finish()

    def _refuse_own_callback(self) -> None:
        if self._caller == threading.get_ident():
            raise Error("A callback of the session on port '%s' called that same session" % self.port,
                        _native.ERROR_THREAD, port=self.port)

    @staticmethod
    def _raise_failure(call: Call) -> None:
        failure, call.failure = call.failure, None
        if failure is not None:
            raise failure

    def _run(self, operation: str, invoke: _Invoke) -> Tuple[int, Call]:
        """Runs invoke(library, handle) as the session's one call; a callback's exception is raised here."""
        self._refuse_own_callback()
        with self._lock:
            handle = self._handle
            if not handle:
                raise Error("The session on port '%s' is closed" % self.port, _native.ERROR_ARGUMENT, port=self.port)
            call = self._begin(operation)
            try:
                with cancelling(self, call):
                    status = invoke(_native.library(), handle)
                call.record = self._last_record(handle)
            finally:
                self._end(call)
        self._raise_failure(call)
        return status, call

    def _last_record(self, handle: ctypes.c_void_p) -> Optional[Record]:
        """The run record of the call just made on the session (under its lock), or None when it left none."""
        library = _native.library()
        length = library.kestrum_report_json(handle, self._record_buffer, len(self._record_buffer))
        if length >= len(self._record_buffer):
            self._record_buffer = ctypes.create_string_buffer(length + 1)
            length = library.kestrum_report_json(handle, self._record_buffer, len(self._record_buffer))
        if length <= 0 or length >= len(self._record_buffer):
            return None
        parsed: Record = json.loads(self._record_buffer.raw[:length])
        return parsed

    def _close_quietly(self) -> None:
        with self._handle_lock:
            handle, self._handle = self._handle, ctypes.c_void_p(None)
        if handle:
            _native.library().kestrum_close(handle)

    def _flash(self, operation: str, number: Optional[int], encoded: Optional[bytes], dest: Optional[DestArg],
               block_size: Optional[int], eprom_leaf: Optional[int], include: Optional[Tuple[int, int]],
               exclude: Optional[Tuple[int, int]], progress: Optional[Callable[[int], None]],
               on_progress: Optional[Callable[[Progress], None]], call_with: _FlashInvoke) -> CallResult:
        """One flash call: the rest of its arguments checked, its events to the callbacks, its failure raised."""
        where = _arguments.dest(dest)
        options = _native.FlashOptions()
        if block_size is not None:
            options.block_size = _arguments.ranged(block_size, "block_size", 1, 0x7FFFFFFF)
        if eprom_leaf is not None:
            options.eprom_leaf = _arguments.ranged(eprom_leaf, "eprom_leaf", 1, _arguments.U32_MAX, in_hex=True)
        inside = _arguments.partial_range(include, "include")
        outside = _arguments.partial_range(exclude, "exclude")
        if inside is not None and outside is not None:
            raise ValueError("include and exclude cannot be given together")
        if inside is not None:
            options.include_given = 1
            options.include_address, options.include_size = inside
        if outside is not None:
            options.exclude_given = 1
            options.exclude_address, options.exclude_size = outside
        name = os.fsdecode(encoded) if encoded is not None else None
        if name is not None:
            reason = open_failure(name)
            if reason is not None:
                raise ImageError(name, errno=reason, port=self.port, operation=operation, bank=number, stage="file")

        def on_percent(percent: int, _user: Optional[int]) -> None:
            call: Optional[Call] = None
            try:
                call = self._current
                if progress is not None and call is not None and not call.stop:
                    progress(percent)
            except BaseException as caught:  # never let an exception cross the C frames
                if call is not None:
                    call.fail(caught)

        def on_event(event: "ctypes._Pointer[_native.ProgressEvent]", _user: Optional[int]) -> int:
            call: Optional[Call] = None
            try:
                call = self._current
                if call is None:
                    return 0
                call.progress_event()
                if on_progress is not None and not call.stop:
                    entry = event.contents
                    on_progress(Progress(stage=stage_name(entry.stage) or str(entry.stage), done=entry.done,
                                         total=entry.total))
                return 1 if call.stop else 0
            except BaseException as caught:  # never let an exception cross the C frames
                if call is not None:
                    call.fail(caught)
                return 1

        if progress is not None:
            options.progress = _native.PROGRESS_FN(on_percent)
        result = _native.FlashResult(size=ctypes.sizeof(_native.FlashResult))
        extras = _native.FlashExtras(size=ctypes.sizeof(_native.FlashExtras),
                                     progress_event=_native.PROGRESS_EVENT_FN(on_event),
                                     result=ctypes.pointer(result))
        settings, more = ctypes.byref(options), ctypes.byref(extras)

        status, call = self._run(operation, lambda lib, handle: call_with(lib, handle, where, settings, more))
        if status != _native.OK:
            raise flash_failure(call, status, result, bank=number, path=name)
        return CallResult(operation, call.record)


# ---- Helpers ----------------------------------------------------------------


def _bank(bank: int) -> int:
    return _arguments.ranged(bank, "bank", 0, 0xFF)


def _text(field: bytes) -> str:
    return field.decode("utf-8", "replace")


def _destination(record: _native.Dest) -> Destination:
    return Destination(mac=bytes(record.mac).hex().upper(), tpg=(record.tpg[0] << 8) | record.tpg[1],
                       subsystem=record.subsystem_id)


def _identity(record: _native.FwIdentity, run: Optional[Record] = None) -> Identity:
    return Identity(family=_text(record.family_name), side=_text(record.side_name),
                    version=(record.major, record.minor, record.build), raw=bytes(record.raw),
                    text=_text(record.text), wait_state=bool(record.wait_state), record=run)
