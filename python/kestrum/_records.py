"""The values the package hands back: plain frozen dataclasses."""

from __future__ import annotations

import dataclasses
import datetime
from typing import Any, Dict, List, Literal, Optional, Tuple

# How a board of flash_many ended.
Outcome = Literal["ok", "failed", "cancelled"]

# A run record: the JSON object of kestrum_report_json, as json.loads reads it
# (format version 1; the fields of doc/run-record.schema.json).
Record = Dict[str, Any]


class LeafValue(bytes):
    """The bytes a leaf read returned (a ``bytes`` in every way), with the
    call's run record in ``record``."""

    record: Optional[Record]

    def __new__(cls, data: bytes, record: Optional[Record] = None) -> "LeafValue":
        value = super().__new__(cls, data)
        value.record = record
        return value

    def __reduce__(self) -> Tuple[Any, ...]:
        return (LeafValue, (bytes(self), self.record))


@dataclasses.dataclass(frozen=True)
class CallResult:
    """What a call that hands back no value returns (set, erase, burn, verify,
    load): the ``operation`` ("set", "burn", ...) and the call's run
    ``record``. These calls returned None before; a failure still raises."""

    operation: str
    record: Optional[Record] = dataclasses.field(default=None, repr=False, compare=False)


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


@dataclasses.dataclass(frozen=True)
class Identity:
    """A chip's firmware identity.

    ``family`` and ``side`` are the names the firmware line prints ("QP52",
    "QN41", "Unknown"; "TX", "RX", "NONE"), ``version`` is (major, minor,
    build), ``raw`` the 8 identity bytes. ``text`` is the firmware line itself
    ("QP52 1.21.1  [C011510600000006]"), which is also what ``str()`` gives;
    ``wait_state`` whether the chip waits for an internal-RAM load.
    ``record`` is the run record of :meth:`Session.identity`'s call (None for
    an identity that came otherwise: discovery, an image's).
    """

    family: str
    side: str
    version: Tuple[int, int, int]
    raw: bytes
    text: str = dataclasses.field(default="", repr=False, compare=False)
    wait_state: bool = dataclasses.field(default=False, repr=False, compare=False)
    record: Optional[Record] = dataclasses.field(default=None, repr=False, compare=False)

    def __str__(self) -> str:
        if self.text:
            return self.text
        side = self.side if self.side in ("TX", "RX") else ""
        return "%s %d.%d.%d %s [%s]" % (self.family, *self.version, side, self.raw.hex().upper())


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
    """The network DISCOVER-MAC finds: the manager's address, the units, and the printed tree as ``text``;
    ``record`` is the call's run record."""

    manager: Destination
    units: List[Unit]
    text: str = dataclasses.field(repr=False)
    record: Optional[Record] = dataclasses.field(default=None, repr=False, compare=False)


@dataclasses.dataclass(frozen=True)
class LogMessage:
    """A RIF log message: its arrival ``time`` (a datetime in UTC) and its bytes."""

    time: datetime.datetime
    data: bytes


@dataclasses.dataclass(frozen=True)
class Progress:
    """How far a flash call has come.

    ``stage`` is "program" or "verify" for BURN, VERIFY and LOAD, whose
    ``done`` and ``total`` count bytes of the image file, and "idle_wait"
    for ERASE, which counts milliseconds waited of its time-out. A stage's
    first event has ``done`` 0; the last one of a stage that completed has
    ``done == total``. ``percent`` is the percentage the tool prints.
    """

    stage: str
    done: int
    total: int

    @property
    def percent(self) -> int:
        """``done`` of ``total`` in whole percent (0 when ``total`` is 0)."""
        return self.done * 100 // self.total if self.total > 0 else 0


@dataclasses.dataclass(frozen=True)
class BoardResult:
    """What :func:`flash_many` did on one port.

    ``outcome`` is "ok" (burned and, when asked, verified), "failed" (``error``
    says why) or "cancelled" (stopped before it ended: Ctrl-C, a
    :meth:`Session.cancel`, or another board's progress callback that
    raised). ``identity`` is the chip's, when it was read; ``seconds`` the
    board's wall time from the open of its port to its close. ``records``
    holds the run record of each call made on the board, in order (the
    identity read, the burn, the verify; the failed call's last), and is
    empty when the port did not open.
    """

    port: str
    identity: Optional[Identity]
    outcome: Outcome
    error: Optional[BaseException]
    seconds: float
    records: List[Record] = dataclasses.field(default_factory=list, repr=False, compare=False)
