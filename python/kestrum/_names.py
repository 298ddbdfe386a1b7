"""The library's names and texts: result codes, error numbers, its version."""

from __future__ import annotations

from . import _native
from ._arguments import int32


def result_name(code: int) -> str:
    """The name of a ZEQ result code, e.g. "HostIf command not supported".

    ``code`` is a 32-bit result code, signed or not (-15 and 0xFFFFFFF1 are
    one code); ValueError outside -0x80000000 to 0xFFFFFFFF.
    """
    return _native.library().kestrum_result_name(int32(code, "code")).decode()


def result_text(code: int) -> str:
    """The text of the tool's result line for a code, e.g. "00010062 (HostIf command not supported)"."""
    return _native.library().kestrum_result_text(int32(code, "code")).decode()


def error_name(error: int) -> str:
    """The name of a library error number, e.g. "KESTRUM_ERROR_TIMEOUT"."""
    return _native.library().kestrum_error_name(error).decode()


def version() -> str:
    """The version of the library, the version of the kestrum tool it was built with."""
    return _native.library().kestrum_version().decode()
