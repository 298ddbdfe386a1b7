"""The exception of a call that did not succeed, made of what the library
returned: its error number, the ZEQ result code and the flash result
record. Nothing is read back from the call's text."""

from __future__ import annotations

import errno as errnos
import os
import stat
from typing import Optional

from . import _native
from ._call import Call
from ._errors import (CancelledError, Error, FlashError, ImageError, IncompatibleImageError, TimeoutError,
                      TransportError, UnsupportedError, VerifyError, ZeqError)
from ._names import error_name, result_text
from ._records import Identity

STAGE_NAMES = {
    _native.STAGE_CHIP_POLL: "chip_poll",
    _native.STAGE_IMAGE_CHECK: "image_check",
    _native.STAGE_FILE: "file",
    _native.STAGE_RANGE: "range",
    _native.STAGE_IDLE_WAIT: "idle_wait",
    _native.STAGE_PROGRAM: "program",
    _native.STAGE_VERIFY: "verify",
}

_STAGE_WORDS = {
    "chip_poll": "polling the chip",
    "image_check": "checking the image",
    "file": "opening the image file",
    "range": "applying the partial ranges",
    "idle_wait": "waiting for the flash",
    "program": "programming",
    "verify": "verifying",
}

# What a line at fault is called, by the library's image fault numbers.
_LINE_FAULTS = {
    1: "not an Intel HEX record",
    2: "not a hexadecimal digit",
    3: "record length does not match the line",
    4: "checksum mismatch",
    5: "unknown record type",
    6: "records out of address order share a 4-byte word",
    7: "record runs past the end of its segment",
}


def carrying(error: BaseException, call: Call) -> BaseException:
    """The exception with the call's run record in ``record`` (None when the call left none)."""
    setattr(error, "record", call.record)
    return error


def stage_name(stage: int) -> Optional[str]:
    return STAGE_NAMES.get(stage)


def _identity_of(record: _native.FwIdentity) -> Identity:
    return Identity(family=record.family_name.decode("ascii", "replace"),
                    side=record.side_name.decode("ascii", "replace"),
                    version=(record.major, record.minor, record.build), raw=bytes(record.raw),
                    text=record.text.decode("ascii", "replace"), wait_state=bool(record.wait_state))


def open_failure(path: str) -> Optional[int]:
    """Why the image file does not open for reading (an errno), or None when it does."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as failure:
        return failure.errno if failure.errno is not None else errnos.EIO
    try:
        return errnos.EISDIR if stat.S_ISDIR(os.fstat(descriptor).st_mode) else None
    finally:
        os.close(descriptor)


class _FlashCall:
    """What every exception of one flash call names."""

    def __init__(self, call: Call, bank: Optional[int]) -> None:
        self.call = call
        self.messages = call.transcript()
        self.port = call.port
        self.operation = call.operation
        self.bank = bank

    def sentence(self, stage: str, zeq_result: int, reason: str) -> str:
        what = self.operation.upper()
        if self.bank is not None:
            what += " of bank %d" % self.bank
        sentence = "%s on port '%s' failed while %s" % (what, self.port, _STAGE_WORDS.get(stage, "running"))
        if zeq_result:
            return sentence + " (ZEQ code: %s)" % result_text(zeq_result)
        if reason:
            return sentence + ": " + reason
        return sentence

    def image_error(self, path: str, *, errno: Optional[int] = None, line: Optional[int] = None,
                    fault: Optional[str] = None, stage: str = "image_check") -> ImageError:
        return ImageError(path, errno=errno, line=line, fault=fault, messages=self.messages, port=self.port,
                          operation=self.operation, bank=self.bank, stage=stage)

    def image_check_failure(self, path: str, result: _native.FlashResult) -> Error:
        fault = result.image_fault
        if 1 <= fault <= _native.IMAGE_FAULT_LINE_LAST:
            text = _LINE_FAULTS[fault]
            if fault == _native.IMAGE_FAULT_UNKNOWN_TYPE:
                text += " 0x%02X" % result.image_record_type
            return self.image_error(path, line=result.image_line, fault=text)
        if fault == _native.IMAGE_FAULT_NO_END:
            return self.image_error(path, fault="no end-of-file record")
        if fault == _native.IMAGE_FAULT_NOT_DESCRIBED:
            return self.image_error(path, fault="not a described firmware image")
        if fault == _native.IMAGE_FAULT_UPT_NOT_DESCRIBED:
            return self.image_error(path, fault="not a described UPT file")
        if fault == _native.IMAGE_FAULT_INCOMPATIBLE:
            return IncompatibleImageError(_identity_of(result.chip), _identity_of(result.image), self.messages,
                                          port=self.port, operation=self.operation, bank=self.bank, filename=path)
        return self.flash_error(_native.ERROR_FAILED, "image_check", 0, False, 0, self.call.first_line())

    def flash_error(self, status: int, stage: str, zeq_result: int, timed_out: bool, retries: int,
                    reason: str) -> FlashError:
        return FlashError(self.sentence(stage, zeq_result, reason), status, self.messages, port=self.port,
                          operation=self.operation, bank=self.bank, stage=stage, zeq_result=zeq_result,
                          timed_out=timed_out, retries=retries)


def flash_failure(call: Call, status: int, result: _native.FlashResult, *, bank: Optional[int],
                  path: Optional[str]) -> BaseException:
    """The exception of a flash call that returned ``status`` with ``result``, carrying its record."""
    return carrying(_flash_failure(call, status, result, bank=bank, path=path), call)


def _flash_failure(call: Call, status: int, result: _native.FlashResult, *, bank: Optional[int],
                   path: Optional[str]) -> BaseException:
    stage = stage_name(result.stage) or ""
    flash = _FlashCall(call, bank)
    if status == _native.ERROR_CANCELLED:
        return CancelledError(call.operation, port=call.port, stage=stage or None, messages=flash.messages)
    if status == _native.ERROR_VERIFY or result.differs:
        return VerifyError(result.verify_address, result.expected, result.actual, flash.messages, port=call.port,
                           bank=bank, retries=result.retries)
    if status == _native.ERROR_TIMEOUT:
        leaf = _native.FW_IDENTITY_LEAF if result.stage in (_native.STAGE_CHIP_POLL, _native.STAGE_NONE) else None
        return TimeoutError(_no_reply(call.port, leaf), status, flash.messages, port=call.port, leaf=leaf)
    if status != _native.ERROR_FAILED:
        return call_failure(call, status)
    if path is not None and result.stage == _native.STAGE_FILE:
        return flash.image_error(path, errno=open_failure(path) or errnos.EIO, stage="file")
    if path is not None and result.stage == _native.STAGE_IMAGE_CHECK:
        return flash.image_check_failure(path, result)
    return flash.flash_error(status, stage, result.zeq_result, bool(result.timed_out), result.retries,
                             "" if stage else call.first_line())


def _no_reply(port: str, leaf: Optional[int]) -> str:
    if leaf is None:
        return "No reply from the chip on port '%s' within the time-out" % port
    return "No reply to leaf %08X on port '%s' within the time-out" % (leaf, port)


def leaf_failure(call: Call, status: int, leaf: Optional[int], code: int, data: bytes = b"") -> BaseException:
    """The exception of a request (get, set, identity, discovery) that returned ``status`` and result ``code``;
    ``leaf`` is the one asked for, when the call names one. It carries the call's record."""
    return carrying(_leaf_failure(call, status, leaf, code, data), call)


def _leaf_failure(call: Call, status: int, leaf: Optional[int], code: int, data: bytes) -> BaseException:
    transcript = call.transcript()
    if status == _native.ERROR_ZEQ and code == _native.RESULT_SERIALIZATION_ERROR:
        status = _native.ERROR_ARGUMENT
    if status == _native.ERROR_ZEQ and code in (_native.RESULT_EXCHANGE_ERROR, _native.RESULT_DECODE_ERROR):
        status = _native.ERROR_TRANSPORT
    if status == _native.ERROR_ZEQ:
        return ZeqError(code, transcript, data, port=call.port, leaf=leaf)
    if status == _native.ERROR_TIMEOUT:
        return TimeoutError(_no_reply(call.port, leaf), status, transcript, port=call.port, leaf=leaf)
    if status == _native.ERROR_TRANSPORT:
        # The medium's own line says why an exchange failed; a reply that
        # does not decode has only its result line.
        reason = call.first_line()
        if not reason or (code and reason == "ZEQ code: " + result_text(code)):
            reason = "the reply did not decode" if code == _native.RESULT_DECODE_ERROR else "the exchange failed"
        where = "Leaf %08X on port '%s'" % (leaf, call.port) if leaf is not None else "Port '%s'" % call.port
        return TransportError("%s: %s" % (where, reason), status, transcript, port=call.port, leaf=leaf,
                              code=code)
    return call_failure(call, status)


def call_failure(call: Call, status: int) -> BaseException:
    """The exception of any call that returned ``status``, from its error number and its transcript,
    carrying the call's record."""
    return carrying(_call_failure(call, status), call)


def _call_failure(call: Call, status: int) -> BaseException:
    transcript = call.transcript()
    reason = call.first_line()
    if status == _native.ERROR_CANCELLED:
        return CancelledError(call.operation, port=call.port, messages=transcript)
    if status == _native.ERROR_ARGUMENT:
        return ValueError(reason or "the %s on port '%s' was given a bad argument" % (call.operation, call.port))
    if status == _native.ERROR_THREAD:
        return Error("A callback of the session on port '%s' called that same session" % call.port, status,
                     transcript, port=call.port)
    if status == _native.ERROR_UNSUPPORTED:
        return UnsupportedError(reason or "not supported on this port", status, transcript, port=call.port)
    if status == _native.ERROR_TIMEOUT:
        return TimeoutError(_no_reply(call.port, None), status, transcript, port=call.port)
    if status == _native.ERROR_TRANSPORT:
        return TransportError(reason or "The exchange on port '%s' failed" % call.port, status, transcript,
                              port=call.port)
    return Error(reason or "The %s on port '%s' failed (%s)" % (call.operation, call.port, error_name(status)),
                 status, transcript, port=call.port)
