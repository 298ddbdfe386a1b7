"""The exceptions of the package: one class per kind of failure, the facts
as attributes, ``str()`` one short sentence and the whole transcript (every
line the tool would have printed for the failed call) in ``messages``."""

from __future__ import annotations

import builtins
import os
from typing import Any, Dict, Optional, Tuple, Type

from . import _native
from ._names import result_name, result_text
from ._records import Identity


def _restore(cls: Type[Error], args: Tuple[Any, ...], state: Dict[str, Any]) -> Error:
    error: Error = cls.__new__(cls)
    BaseException.__init__(error, *args)
    for name, value in state.items():
        setattr(error, name, value)
    return error


class Error(Exception):
    """A failed call of the library.

    ``error`` is the library's negative error number (``KESTRUM_ERROR_*``),
    ``messages`` the whole transcript of the call: every piece of text the
    command-line tool would have printed while it failed. ``port`` is the
    port word of the session, when the call had one. ``record`` is the failed
    call's run record (a dict: the JSON object of kestrum_report_json, as the
    tool's /report writes it for the same work), or None when no call on a
    session failed (a port that did not open, an image file refused before
    the call).
    """

    error: int
    messages: str
    port: Optional[str]
    record: Optional[Dict[str, Any]]

    def __init__(self, message: str, error: int = _native.ERROR_FAILED, messages: str = "", *,
                 port: Optional[str] = None) -> None:
        super().__init__(message)
        self.error = error
        self.messages = messages
        self.port = port
        self.record = None

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""

    def __reduce__(self) -> Tuple[Any, ...]:
        # Pickled as its arguments and attributes: the constructors differ.
        return (_restore, (type(self), self.args, dict(self.__dict__)))


class ZeqError(Error):
    """The chip answered with a ZEQ result other than OK.

    ``code`` is the result code (e.g. 0x00010062), ``name`` its name ("HostIf
    command not supported") and ``text`` the text of the tool's result line
    ("00010062 (HostIf command not supported)"). ``data`` holds what the reply
    carried, if anything; ``leaf`` is the leaf asked for.
    """

    code: int
    name: str
    text: str
    data: bytes
    leaf: Optional[int]

    def __init__(self, code: int, messages: str = "", data: bytes = b"", *, port: Optional[str] = None,
                 leaf: Optional[int] = None) -> None:
        self.code = code
        self.name = result_name(code)
        self.text = result_text(code)
        self.data = data
        self.leaf = leaf
        super().__init__("ZEQ code: " + self.text, _native.ERROR_ZEQ, messages, port=port)


class OpenError(Error):
    """The port could not be opened.

    ``port`` is the port word, ``reason`` why it did not open, as the tool
    says it ("Device '/dev/pts/4': held by process 1234 (kestrum-sim)", "Port
    'u100' is already open in this program").
    """

    reason: str

    def __init__(self, port: str, reason: str, error: int = _native.ERROR_NOT_OPEN, messages: str = "") -> None:
        self.reason = reason
        named = "'%s'" % port in reason
        super().__init__(reason if named else "Cannot open port '%s': %s" % (port, reason), error, messages,
                         port=port)


class SessionLimitError(OpenError):
    """The library could not make another session (it ran out of memory)."""


class TimeoutError(Error, builtins.TimeoutError):
    """The chip did not answer within the time-out (500 ms a request).

    ``port`` is the port word, ``leaf`` the leaf of the request that waited
    in vain (None when the failed request is not known).
    """

    leaf: Optional[int]

    def __init__(self, message: str, error: int = _native.ERROR_TIMEOUT, messages: str = "", *,
                 port: Optional[str] = None, leaf: Optional[int] = None) -> None:
        self.leaf = leaf
        super().__init__(message, error, messages, port=port)


class TransportError(Error):
    """The exchange with the chip failed other than by a time-out: a frame
    that could not be sent, or a reply that does not decode. ``leaf`` is the
    leaf of the request, ``code`` its result code (-15: the exchange failed,
    -16: the reply did not decode; 0 when not known)."""

    leaf: Optional[int]
    code: int

    def __init__(self, message: str, error: int = _native.ERROR_TRANSPORT, messages: str = "", *,
                 port: Optional[str] = None, leaf: Optional[int] = None, code: int = 0) -> None:
        self.leaf = leaf
        self.code = code
        super().__init__(message, error, messages, port=port)


class UnsupportedError(Error):
    """The request is not possible on this port (a log capture on a port other than UART)."""


class CancelledError(Error):
    """The call was stopped before it ended: by :meth:`Session.cancel` from
    another thread (Ctrl-C and an exception in a callback raise their own
    exception instead). ``operation`` names the call ("burn", "get", ...);
    ``stage`` is where a flash call stopped ("program", ...), else None."""

    operation: str
    stage: Optional[str]

    def __init__(self, operation: str, *, port: Optional[str] = None, stage: Optional[str] = None,
                 messages: str = "") -> None:
        self.operation = operation
        self.stage = stage
        super().__init__("The %s on port '%s' was cancelled" % (operation, port), _native.ERROR_CANCELLED,
                         messages, port=port)


class FlashError(Error):
    """A flash call (erase, burn, verify, load) failed.

    ``operation`` is "erase", "burn", "verify" or "load", ``bank`` the bank
    (None for a load), ``stage`` the stage that failed: "chip_poll",
    "image_check", "file", "range", "idle_wait", "program" or "verify".
    ``zeq_result`` is the result code of the request that failed (0 when
    none did), ``timed_out`` whether it waited out its time-out, ``retries``
    the attempts made again.
    """

    operation: str
    bank: Optional[int]
    stage: str
    zeq_result: int
    timed_out: bool
    retries: int

    def __init__(self, message: str, error: int = _native.ERROR_FAILED, messages: str = "", *,
                 port: Optional[str] = None, operation: str = "", bank: Optional[int] = None, stage: str = "",
                 zeq_result: int = 0, timed_out: bool = False, retries: int = 0) -> None:
        self.operation = operation
        self.bank = bank
        self.stage = stage
        self.zeq_result = zeq_result
        self.timed_out = timed_out
        self.retries = retries
        super().__init__(message, error, messages, port=port)


class VerifyError(FlashError):
    """VERIFY found flash contents that differ from the image: at ``address``
    the image holds ``expected`` and the flash ``actual``."""

    address: int
    expected: int
    actual: int

    def __init__(self, address: int, expected: int, actual: int, messages: str = "", *,
                 port: Optional[str] = None, bank: Optional[int] = None, retries: int = 0) -> None:
        self.address = address
        self.expected = expected
        self.actual = actual
        where = "Bank %d on port '%s'" % (bank, port) if bank is not None else "The flash on port '%s'" % port
        super().__init__("%s differs from the image at address 0x%08X: expected 0x%02X, actual 0x%02X"
                         % (where, address, expected, actual), _native.ERROR_VERIFY, messages, port=port,
                         operation="verify", bank=bank, stage="verify", retries=retries)


class ImageError(FlashError, OSError):
    """The image file cannot be used: it does not open, or it is damaged.

    An OSError: for a file that does not open, ``errno`` (ENOENT for a
    missing file), ``strerror`` and ``filename``; for a damaged one,
    ``filename``, the ``line`` at fault (None when the fault is the whole
    file's, such as a missing end-of-file record) and the ``fault`` ("checksum
    mismatch", "no end-of-file record", ...), with ``errno`` None.
    """

    line: Optional[int]
    fault: Optional[str]

    def __init__(self, filename: str, *, errno: Optional[int] = None, line: Optional[int] = None,
                 fault: Optional[str] = None, messages: str = "", port: Optional[str] = None,
                 operation: str = "", bank: Optional[int] = None, stage: str = "image_check") -> None:
        self.line = line
        self.fault = fault
        if errno is not None:
            message = "Cannot open image file '%s': %s" % (filename, os.strerror(errno))
        elif line is not None:
            message = "Image file '%s', line %d: %s" % (filename, line, fault)
        else:
            message = "Image file '%s': %s" % (filename, fault)
        super().__init__(message, _native.ERROR_FAILED, messages, port=port, operation=operation, bank=bank,
                         stage=stage)
        self.errno = errno  # type: ignore[assignment]
        self.strerror = os.strerror(errno) if errno is not None else None  # type: ignore[assignment]
        self.filename = filename

    def __reduce__(self) -> Tuple[Any, ...]:
        state = dict(self.__dict__, errno=self.errno, strerror=self.strerror, filename=self.filename)
        return (_restore, (type(self), self.args, state))


class IncompatibleImageError(FlashError):
    """The image is not for this chip: ``chip`` is the chip's identity, ``image`` the one the image carries."""

    chip: Identity
    image: Identity

    def __init__(self, chip: Identity, image: Identity, messages: str = "", *, port: Optional[str] = None,
                 operation: str = "", bank: Optional[int] = None, filename: str = "") -> None:
        self.chip = chip
        self.image = image
        super().__init__("Image file '%s' is for %s, not for the chip on port '%s' (%s)"
                         % (filename, " ".join(str(image).split()), port, " ".join(str(chip).split())),
                         _native.ERROR_FAILED, messages, port=port, operation=operation, bank=bank,
                         stage="image_check")
