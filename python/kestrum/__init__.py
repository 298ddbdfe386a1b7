"""Kestrum from Python: sessions on chips' ports, many requests each, many boards at once.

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
    results = kestrum.flash_many(["u100", "u101"], 3, "fw.hex")

Nothing is printed: every line the tool would have printed for the same work
goes to the ``on_message`` callback of :func:`open`, if one is given, and to
the standard ``logging`` logger "kestrum" (one INFO record a line; the
package adds a NullHandler to it, so nothing shows unless the program
configures logging).

Every result carries the run record of its call in ``record``: a dict, the
JSON object the tool's ``/report FILE`` appends for the same work (format
version 1). ``get`` returns a :class:`LeafValue` (bytes), the calls that
returned None before return a :class:`CallResult`, and a failed call's
exception has its ``record`` too. The ``kestrum-report`` program prints
and filters report files.

Failures raise exceptions derived from :class:`Error`, with the facts as
attributes, ``str()`` one short sentence and the whole transcript in
``messages``: :class:`ZeqError` for a ZEQ result other than OK,
:class:`OpenError` for a port that cannot be opened, :class:`TimeoutError`
when the chip does not answer in time, :class:`TransportError` when the
exchange fails otherwise, :class:`FlashError` for a flash call that fails,
with its kinds :class:`VerifyError`, :class:`ImageError` (an OSError) and
:class:`IncompatibleImageError`, and :class:`CancelledError` for a call
stopped by :meth:`Session.cancel`. A bad argument raises TypeError or
ValueError, naming the argument and what it may be, before anything is sent.

Sessions and threads: a session may be used from any thread, one call at a
time; different sessions run side by side. Ctrl-C during a call stops it at
its next request boundary and raises KeyboardInterrupt once it has stopped;
an exception raised in a callback cancels its call and is raised from it.

The library is loaded at the first call: from the path in the environment
variable ``KESTRUM_LIBRARY`` when it is set, else through the system's loader
(``LD_LIBRARY_PATH``, the loader cache), as the Debian package libkestrum0
installs it. The package is typed (``py.typed``).
"""

from __future__ import annotations

import logging

from ._errors import (CancelledError, Error, FlashError, ImageError, IncompatibleImageError, OpenError,
                      SessionLimitError, TimeoutError, TransportError, UnsupportedError, VerifyError, ZeqError)
from ._gang import flash_many
from ._names import result_name, result_text, version
from ._records import (BoardResult, CallResult, Chip, ChipPort, Destination, Identity, LeafValue, LogMessage,
                       Network, Port, Progress, TGroup, Unit)
from ._session import Session, open, ports

__all__ = [
    "BoardResult", "CallResult", "CancelledError", "Chip", "ChipPort", "Destination", "Error", "FlashError",
    "Identity", "ImageError", "IncompatibleImageError", "LeafValue", "LogMessage", "Network", "OpenError", "Port",
    "Progress", "Session", "SessionLimitError", "TGroup", "TimeoutError", "TransportError", "Unit",
    "UnsupportedError", "VerifyError", "ZeqError", "flash_many", "open", "ports", "result_name", "result_text",
    "version",
]

logging.getLogger("kestrum").addHandler(logging.NullHandler())

# The public names are the package's, wherever they are defined.
for _name in __all__:
    _value = globals()[_name]
    if getattr(_value, "__module__", "").startswith("kestrum."):
        try:
            _value.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _value
