"""The C interface of libkestrum.so.0 (kestrum/kestrum.h) as ctypes declarations.

The library is looked for beside this package first (an installed package
carries a link to the installed library there), then by the system's loader
(LD_LIBRARY_PATH, the loader cache, the system folders). It is loaded at the
first call, not at import.
"""

import ctypes
import os
import threading

LIBRARY_NAME = "libkestrum.so.0"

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

MAX_DATA = 4068
MAX_UNITS = 8
MAX_CHIPS = 4
MAX_PORTS = 4
MAX_TGROUPS = 16
NETWORK_TEXT_SIZE = 131072
MAX_LISTED_PORTS = 192

MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_void_p)


class Options(ctypes.Structure):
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
    _fields_ = [
        ("mac", ctypes.c_uint8 * 6),
        ("tpg", ctypes.c_uint8 * 2),
        ("subsystem_id", ctypes.c_uint16),
    ]


class FwIdentity(ctypes.Structure):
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
    _fields_ = [
        ("port_id", ctypes.c_uint16),
        ("phys_count", ctypes.c_uint8),
        ("link_type", ctypes.c_int32),
        ("link_type_name", ctypes.c_char * 24),
    ]


class TGroup(ctypes.Structure):
    _fields_ = [
        ("unique_id", ctypes.c_uint16),
        ("port_id", ctypes.c_uint16),
        ("tadaptor_bitmap", ctypes.c_uint32),
    ]


class Chip(ctypes.Structure):
    _fields_ = [
        ("address", Dest),
        ("ports_count", ctypes.c_uint32),
        ("ports", ChipPort * MAX_PORTS),
        ("tgroups_count", ctypes.c_uint32),
        ("tgroups", TGroup * MAX_TGROUPS),
    ]


class Unit(ctypes.Structure):
    _fields_ = [
        ("address", Dest),
        ("type", ctypes.c_int32),
        ("type_name", ctypes.c_char * 40),
        ("firmware", FwIdentity),
        ("chips_count", ctypes.c_uint32),
        ("chips", Chip * MAX_CHIPS),
    ]


class Network(ctypes.Structure):
    _fields_ = [
        ("manager", Dest),
        ("units_count", ctypes.c_uint32),
        ("units", Unit * MAX_UNITS),
        ("result_code", ctypes.c_int32),
        ("text_length", ctypes.c_size_t),
        ("text", ctypes.c_char * NETWORK_TEXT_SIZE),
    ]


class LogMessage(ctypes.Structure):
    _fields_ = [
        ("time_us", ctypes.c_uint64),
        ("data", ctypes.c_void_p),
        ("length", ctypes.c_size_t),
    ]


CAPTURE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(LogMessage), ctypes.c_void_p)


class CaptureLimits(ctypes.Structure):
    _fields_ = [
        ("duration_ms", ctypes.c_uint32),
        ("max_messages", ctypes.c_uint32),
    ]


class Port(ctypes.Structure):
    _fields_ = [
        ("word", ctypes.c_char * 256),
        ("name", ctypes.c_char * 256),
        ("description", ctypes.c_char * 256),
        ("transport", ctypes.c_int32),
        ("has_mac", ctypes.c_int),
        ("mac", ctypes.c_uint8 * 6),
    ]


_SESSION = ctypes.c_void_p
_DEST_P = ctypes.POINTER(Dest)
_PROTOTYPES = {
    "kestrum_result_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "kestrum_result_text": (ctypes.c_char_p, [ctypes.c_int32]),
    "kestrum_error_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kestrum_version": (ctypes.c_char_p, []),
    "kestrum_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(Options), ctypes.POINTER(_SESSION)]),
    "kestrum_close": (ctypes.c_int, [_SESSION]),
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
    "kestrum_discover": (ctypes.c_int, [_SESSION, ctypes.POINTER(Network)]),
    "kestrum_capture": (ctypes.c_int, [_SESSION, CAPTURE_FN, ctypes.c_void_p, ctypes.POINTER(CaptureLimits)]),
    "kestrum_ports": (ctypes.c_int, [ctypes.POINTER(Port), ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t),
                                     MESSAGE_FN, ctypes.c_void_p]),
}

_library = None
_loading = threading.Lock()


def library_path_candidates():
    """The places the library is looked for, in order: beside this package, then the loader's name."""
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    return [beside, LIBRARY_NAME]


def library():
    """The loaded library with its prototypes declared; loads it at the first call.

    Raises OSError when it is neither beside the package nor found by the loader.
    """
    global _library
    with _loading:
        if _library is None:
            beside, by_name = library_path_candidates()
            loaded = ctypes.CDLL(beside if os.path.exists(beside) else by_name)
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(loaded, name)
                function.restype = restype
                function.argtypes = argtypes
            _library = loaded
        return _library
