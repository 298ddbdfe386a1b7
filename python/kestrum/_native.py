"""The C interface of libkestrum.so.0 (kestrum/kestrum.h) as ctypes declarations.

The library is loaded at the first call, not at import, from the first of:

- the path in the environment variable KESTRUM_LIBRARY, when it is set and not
  empty (a build tree's library, say); nothing else is tried then;
- libkestrum.so.0 beside this package (the Debian package puts a link to the
  installed library there);
- libkestrum.so.0 through the system's loader: LD_LIBRARY_PATH, the loader
  cache, the system folders. A package installed by pip finds the installed
  library this way, under any Python.
"""

from __future__ import annotations

import ctypes
import os
import threading
from typing import TYPE_CHECKING, Any, Optional, cast

LIBRARY_NAME = "libkestrum.so.0"
LIBRARY_VARIABLE = "KESTRUM_LIBRARY"

# Results of the C functions.
OK = 0
ERROR_ARGUMENT = -1
ERROR_NOT_OPEN = -2
ERROR_TRANSPORT = -3
ERROR_TIMEOUT = -4
ERROR_ZEQ = -5
ERROR_SESSIONS = -6
ERROR_FAILED = -7
ERROR_VERIFY = -8
ERROR_THREAD = -9
ERROR_UNSUPPORTED = -10
ERROR_CANCELLED = -11

# ZEQ result codes that are the host's, not the chip's.
RESULT_SERIALIZATION_ERROR = -14  # the request could not be built
RESULT_EXCHANGE_ERROR = -15       # the exchange failed
RESULT_DECODE_ERROR = -16         # the reply did not decode

# The stages of a flash call.
STAGE_NONE = 0
STAGE_CHIP_POLL = 1
STAGE_IMAGE_CHECK = 2
STAGE_FILE = 3
STAGE_RANGE = 4
STAGE_IDLE_WAIT = 5
STAGE_PROGRAM = 6
STAGE_VERIFY = 7

# What the image check found (kestrum_flash_result.image_fault); 1 to 7 are
# faults of one line.
IMAGE_FAULT_UNKNOWN_TYPE = 5
IMAGE_FAULT_LINE_LAST = 7
IMAGE_FAULT_NO_END = 8
IMAGE_FAULT_NOT_DESCRIBED = 9
IMAGE_FAULT_UPT_NOT_DESCRIBED = 10
IMAGE_FAULT_INCOMPATIBLE = 11

MAX_DATA = 4068
MAX_UNITS = 8
MAX_CHIPS = 4
MAX_PORTS = 4
MAX_TGROUPS = 16
NETWORK_TEXT_SIZE = 131072
MAX_LISTED_PORTS = 192
LAST_MESSAGE_SIZE = 4096
FW_IDENTITY_LEAF = 0x00010300

MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_void_p)


# The records. Each field is also declared with the Python type ctypes gives
# on reading it (a number, bytes for a char array, a ctypes array, a record),
# so a type checker knows them; the layout is _fields_.


class Options(ctypes.Structure):
    bitrate: int
    debug: int
    dry_run: int
    rif_log_file: Optional[bytes]
    on_message: Any  # a MESSAGE_FN
    message_user: Optional[int]
    _fields_ = [
        ("bitrate", ctypes.c_uint32),
        ("debug", ctypes.c_int),
        ("dry_run", ctypes.c_int),
        ("rif_log_file", ctypes.c_char_p),
        ("on_message", MESSAGE_FN),
        ("message_user", ctypes.c_void_p),
        ("timeout_ms", ctypes.c_uint32),
    ]


class Dest(ctypes.Structure):
    mac: ctypes.Array[ctypes.c_uint8]
    tpg: ctypes.Array[ctypes.c_uint8]
    subsystem_id: int
    _fields_ = [
        ("mac", ctypes.c_uint8 * 6),
        ("tpg", ctypes.c_uint8 * 2),
        ("subsystem_id", ctypes.c_uint16),
    ]


class FwIdentity(ctypes.Structure):
    raw: ctypes.Array[ctypes.c_uint8]
    family: int
    side: int
    major: int
    minor: int
    build: int
    wait_state: int
    family_name: bytes
    side_name: bytes
    text: bytes
    result_code: int
    _fields_ = [
        ("raw", ctypes.c_uint8 * 8),
        ("family", ctypes.c_int32),
        ("side", ctypes.c_int32),
        ("major", ctypes.c_uint8),
        ("minor", ctypes.c_uint8),
        ("build", ctypes.c_uint8),
        ("wait_state", ctypes.c_uint8),
        ("family_name", ctypes.c_char * 16),
        ("side_name", ctypes.c_char * 8),
        ("text", ctypes.c_char * 64),
        ("result_code", ctypes.c_int32),
    ]


class FlashOptions(ctypes.Structure):
    block_size: int
    eprom_leaf: int
    include_given: int
    include_address: int
    include_size: int
    exclude_given: int
    exclude_address: int
    exclude_size: int
    progress: Any  # a PROGRESS_FN
    progress_user: Optional[int]
    _fields_ = [
        ("block_size", ctypes.c_int32),
        ("eprom_leaf", ctypes.c_uint32),
        ("include_given", ctypes.c_int),
        ("include_address", ctypes.c_uint32),
        ("include_size", ctypes.c_uint32),
        ("exclude_given", ctypes.c_int),
        ("exclude_address", ctypes.c_uint32),
        ("exclude_size", ctypes.c_uint32),
        ("progress", PROGRESS_FN),
        ("progress_user", ctypes.c_void_p),
    ]


class ChipPort(ctypes.Structure):
    port_id: int
    phys_count: int
    link_type: int
    link_type_name: bytes
    _fields_ = [
        ("port_id", ctypes.c_uint16),
        ("phys_count", ctypes.c_uint8),
        ("link_type", ctypes.c_int32),
        ("link_type_name", ctypes.c_char * 24),
    ]


class TGroup(ctypes.Structure):
    unique_id: int
    port_id: int
    tadaptor_bitmap: int
    _fields_ = [
        ("unique_id", ctypes.c_uint16),
        ("port_id", ctypes.c_uint16),
        ("tadaptor_bitmap", ctypes.c_uint32),
    ]


class Chip(ctypes.Structure):
    address: Dest
    ports_count: int
    ports: ctypes.Array[ChipPort]
    tgroups_count: int
    tgroups: ctypes.Array[TGroup]
    _fields_ = [
        ("address", Dest),
        ("ports_count", ctypes.c_uint32),
        ("ports", ChipPort * MAX_PORTS),
        ("tgroups_count", ctypes.c_uint32),
        ("tgroups", TGroup * MAX_TGROUPS),
    ]


class Unit(ctypes.Structure):
    address: Dest
    type: int
    type_name: bytes
    firmware: FwIdentity
    chips_count: int
    chips: ctypes.Array[Chip]
    _fields_ = [
        ("address", Dest),
        ("type", ctypes.c_int32),
        ("type_name", ctypes.c_char * 40),
        ("firmware", FwIdentity),
        ("chips_count", ctypes.c_uint32),
        ("chips", Chip * MAX_CHIPS),
    ]


class Network(ctypes.Structure):
    manager: Dest
    units_count: int
    units: ctypes.Array[Unit]
    result_code: int
    text_length: int
    text: bytes  # up to its first NUL; NETWORK_TEXT_OFFSET reads text_length bytes
    _fields_ = [
        ("manager", Dest),
        ("units_count", ctypes.c_uint32),
        ("units", Unit * MAX_UNITS),
        ("result_code", ctypes.c_int32),
        ("text_length", ctypes.c_size_t),
        ("text", ctypes.c_char * NETWORK_TEXT_SIZE),
    ]


# Where the network's text starts in the record (the class attribute is the
# field's descriptor, not the bytes an instance reads).
NETWORK_TEXT_OFFSET: int = vars(Network)["text"].offset


class LogMessage(ctypes.Structure):
    time_us: int
    data: Optional[int]
    length: int
    _fields_ = [
        ("time_us", ctypes.c_uint64),
        ("data", ctypes.c_void_p),
        ("length", ctypes.c_size_t),
    ]


CAPTURE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(LogMessage), ctypes.c_void_p)


class ProgressEvent(ctypes.Structure):
    size: int
    stage: int
    done: int
    total: int
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("stage", ctypes.c_int),
        ("done", ctypes.c_uint64),
        ("total", ctypes.c_uint64),
    ]


PROGRESS_EVENT_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ProgressEvent), ctypes.c_void_p)


class FlashResult(ctypes.Structure):
    size: int
    stage: int
    zeq_result: int
    timed_out: int
    differs: int
    verify_address: int
    expected: int
    actual: int
    retries: int
    elapsed_ms: int
    image_fault: int
    image_line: int
    image_record_type: int
    chip: FwIdentity
    image: FwIdentity
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("stage", ctypes.c_int),
        ("zeq_result", ctypes.c_int32),
        ("timed_out", ctypes.c_int),
        ("differs", ctypes.c_int),
        ("verify_address", ctypes.c_uint32),
        ("expected", ctypes.c_uint8),
        ("actual", ctypes.c_uint8),
        ("retries", ctypes.c_uint32),
        ("elapsed_ms", ctypes.c_uint32),
        ("image_fault", ctypes.c_int),
        ("image_line", ctypes.c_uint32),
        ("image_record_type", ctypes.c_uint8),
        ("chip", FwIdentity),
        ("image", FwIdentity),
    ]


class FlashExtras(ctypes.Structure):
    size: int
    progress_event: Any  # a PROGRESS_EVENT_FN
    progress_event_user: Optional[int]
    result: Any  # a pointer to a FlashResult
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("progress_event", PROGRESS_EVENT_FN),
        ("progress_event_user", ctypes.c_void_p),
        ("result", ctypes.POINTER(FlashResult)),
    ]


class CaptureLimits(ctypes.Structure):
    duration_ms: int
    max_messages: int
    _fields_ = [
        ("duration_ms", ctypes.c_uint32),
        ("max_messages", ctypes.c_uint32),
    ]


class Port(ctypes.Structure):
    word: bytes
    name: bytes
    description: bytes
    transport: int
    has_mac: int
    mac: ctypes.Array[ctypes.c_uint8]
    _fields_ = [
        ("word", ctypes.c_char * 256),
        ("name", ctypes.c_char * 256),
        ("description", ctypes.c_char * 256),
        ("transport", ctypes.c_int32),
        ("has_mac", ctypes.c_int),
        ("mac", ctypes.c_uint8 * 6),
    ]


# What ctypes turns into a C pointer argument: ctypes.byref(record),
# ctypes.pointer(record), an array, or None for NULL; and a callback, an
# instance of MESSAGE_FN, PROGRESS_FN or CAPTURE_FN.
Pointer = Any
Callback = Any


if TYPE_CHECKING:
    from typing import Protocol

    class Library(Protocol):
        """The library's functions as this package calls them (prototypes in _PROTOTYPES)."""

        def kestrum_result_name(self, code: int) -> bytes: ...
        def kestrum_result_text(self, code: int) -> bytes: ...
        def kestrum_error_name(self, error: int) -> bytes: ...
        def kestrum_version(self) -> bytes: ...
        def kestrum_open(self, port: bytes, options: Pointer, session: Pointer) -> int: ...
        def kestrum_close(self, session: ctypes.c_void_p) -> int: ...
        def kestrum_cancel(self, session: ctypes.c_void_p) -> int: ...
        def kestrum_last_message(self, session: ctypes.c_void_p) -> Optional[bytes]: ...
        def kestrum_get(self, session: ctypes.c_void_p, dest: Pointer, leaf: int, size: int, params: Optional[bytes],
                        params_length: int, out: Pointer, out_size: int, length: Pointer, code: Pointer) -> int: ...
        def kestrum_set(self, session: ctypes.c_void_p, dest: Pointer, leaf: int, data: bytes, length: int,
                        code: Pointer) -> int: ...
        def kestrum_identity(self, session: ctypes.c_void_p, dest: Pointer, identity: Pointer) -> int: ...
        def kestrum_erase(self, session: ctypes.c_void_p, dest: Pointer, bank: int, options: Pointer) -> int: ...
        def kestrum_burn(self, session: ctypes.c_void_p, dest: Pointer, bank: int, file: bytes,
                         options: Pointer) -> int: ...
        def kestrum_verify(self, session: ctypes.c_void_p, dest: Pointer, bank: int, file: bytes,
                           options: Pointer) -> int: ...
        def kestrum_load(self, session: ctypes.c_void_p, dest: Pointer, file: bytes, options: Pointer) -> int: ...
        def kestrum_erase_ex(self, session: ctypes.c_void_p, dest: Pointer, bank: int, options: Pointer,
                             extras: Pointer) -> int: ...
        def kestrum_burn_ex(self, session: ctypes.c_void_p, dest: Pointer, bank: int, file: bytes, options: Pointer,
                            extras: Pointer) -> int: ...
        def kestrum_verify_ex(self, session: ctypes.c_void_p, dest: Pointer, bank: int, file: bytes, options: Pointer,
                              extras: Pointer) -> int: ...
        def kestrum_load_ex(self, session: ctypes.c_void_p, dest: Pointer, file: bytes, options: Pointer,
                            extras: Pointer) -> int: ...
        def kestrum_discover(self, session: ctypes.c_void_p, network: Pointer) -> int: ...
        def kestrum_capture(self, session: ctypes.c_void_p, on_message: Callback, user: Optional[int],
                            limits: Pointer) -> int: ...
        def kestrum_ports(self, rows: Pointer, capacity: int, count: Pointer, on_message: Callback,
                          user: Optional[int]) -> int: ...
        def kestrum_report_json(self, session: ctypes.c_void_p, buffer: Pointer, capacity: int) -> int: ...


_SESSION = ctypes.c_void_p
_DEST_P = ctypes.POINTER(Dest)
_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    "kestrum_result_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "kestrum_result_text": (ctypes.c_char_p, [ctypes.c_int32]),
    "kestrum_error_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kestrum_version": (ctypes.c_char_p, []),
    "kestrum_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(Options), ctypes.POINTER(_SESSION)]),
    "kestrum_close": (ctypes.c_int, [_SESSION]),
    "kestrum_cancel": (ctypes.c_int, [_SESSION]),
    "kestrum_last_message": (ctypes.c_char_p, [_SESSION]),
    "kestrum_get": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p,
                                   ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
                                   ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_int32)]),
    "kestrum_set": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_size_t,
                                   ctypes.POINTER(ctypes.c_int32)]),
    "kestrum_identity": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.POINTER(FwIdentity)]),
    "kestrum_erase": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.POINTER(FlashOptions)]),
    "kestrum_burn": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.c_char_p,
                                    ctypes.POINTER(FlashOptions)]),
    "kestrum_verify": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.c_char_p,
                                      ctypes.POINTER(FlashOptions)]),
    "kestrum_load": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_char_p, ctypes.POINTER(FlashOptions)]),
    "kestrum_erase_ex": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.POINTER(FlashOptions),
                                        ctypes.POINTER(FlashExtras)]),
    "kestrum_burn_ex": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.c_char_p,
                                       ctypes.POINTER(FlashOptions), ctypes.POINTER(FlashExtras)]),
    "kestrum_verify_ex": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_uint8, ctypes.c_char_p,
                                         ctypes.POINTER(FlashOptions), ctypes.POINTER(FlashExtras)]),
    "kestrum_load_ex": (ctypes.c_int, [_SESSION, _DEST_P, ctypes.c_char_p, ctypes.POINTER(FlashOptions),
                                       ctypes.POINTER(FlashExtras)]),
    "kestrum_discover": (ctypes.c_int, [_SESSION, ctypes.POINTER(Network)]),
    "kestrum_capture": (ctypes.c_int, [_SESSION, CAPTURE_FN, ctypes.c_void_p, ctypes.POINTER(CaptureLimits)]),
    "kestrum_ports": (ctypes.c_int, [ctypes.POINTER(Port), ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t),
                                     MESSAGE_FN, ctypes.c_void_p]),
    "kestrum_report_json": (ctypes.c_int, [_SESSION, ctypes.c_void_p, ctypes.c_size_t]),
}

_library: Optional["Library"] = None
_loading = threading.Lock()


def library_path() -> str:
    """What the library is loaded from: the path in KESTRUM_LIBRARY when it is
    set, else the link beside this package when there is one, else the bare
    name for the loader to find."""
    given = os.environ.get(LIBRARY_VARIABLE, "")
    if given:
        return given
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    return beside if os.path.exists(beside) else LIBRARY_NAME


def library() -> "Library":
    """The loaded library with its prototypes declared; loads it at the first call.

    Raises OSError when it cannot be loaded: the message names what was
    tried and how to point the package at the library.
    """
    global _library
    with _loading:
        if _library is None:
            path = library_path()
            try:
                loaded = ctypes.CDLL(path)
            except OSError as failure:
                if path == os.environ.get(LIBRARY_VARIABLE, ""):
                    raise OSError("%s=%s cannot be loaded: %s" % (LIBRARY_VARIABLE, path, failure)) from None
                raise OSError("%s is not found: install the libkestrum0 package, add the library's folder to "
                              "LD_LIBRARY_PATH or set %s to its path (%s)"
                              % (LIBRARY_NAME, LIBRARY_VARIABLE, failure)) from None
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(loaded, name)
                function.restype = restype
                function.argtypes = argtypes
            _library = cast("Library", loaded)
        return _library
