"""flash_many: one image burned (and verified) on many boards at once, a
thread and a session per board."""

from __future__ import annotations

import os
import threading
import time
from typing import Callable, Dict, Iterable, List, Optional

from . import _arguments
from ._arguments import Path
from ._errors import CancelledError, ImageError
from ._failures import open_failure
from ._records import BoardResult, Identity, Outcome, Progress, Record
from ._session import Session

# What flash_many's progress callback receives: the board's port word and the event.
GangProgress = Callable[[str, Progress], None]


def flash_many(ports: Iterable[str], bank: int, image: Path, verify: bool = True,
               progress: Optional[GangProgress] = None, *, bitrate: Optional[int] = None,
               block_size: Optional[int] = None) -> List[BoardResult]:
    """Burns ``image`` into ``bank`` on every port at once and, with ``verify``, verifies it.

    Each port gets a thread and a session of its own (opened with
    ``bitrate``, burned with ``block_size``); the calls return one
    :class:`BoardResult` per port, in the order of ``ports``. One board's
    failure never stops the others: it is that board's ``outcome``
    "failed", with the exception as its ``error``. Each result's ``records``
    are the run records of the board's calls (identity, burn, verify), as
    the tool's /report would have written them.

    ``progress(port, event)`` receives every :class:`Progress` event of every
    board, one call at a time (it needs no lock of its own), from the
    boards' threads. An exception it raises cancels every board and is
    raised here once all have stopped. Ctrl-C (KeyboardInterrupt in the
    calling thread) cancels every board likewise and is raised once all have
    stopped, each within one block's time. A cancelled burn leaves a partial
    image in its bank.

    The arguments are checked before any port is opened: TypeError for a
    port that is not a str (or a single str for ``ports``), ValueError for a
    port given twice or a number out of its range, :class:`ImageError` for an
    image file that does not open.
    """
    if isinstance(ports, (str, bytes)):
        raise TypeError("ports must be a list of port words, not a single %s" % type(ports).__name__)
    words = list(ports)
    seen = set()
    for word in words:
        _arguments.port_word(word)
        if word in seen:
            raise ValueError("port '%s' is given twice" % word)
        seen.add(word)
    number = _arguments.ranged(bank, "bank", 0, 0xFF)
    name = os.fsdecode(_arguments.path(image, "image"))
    if bitrate is not None:
        _arguments.ranged(bitrate, "bitrate", 1, _arguments.U32_MAX)
    if block_size is not None:
        _arguments.ranged(block_size, "block_size", 1, 0x7FFFFFFF)
    reason = open_failure(name)
    if reason is not None:
        raise ImageError(name, errno=reason, operation="burn", bank=number, stage="file")
    return _Gang(words, number, name, verify, progress, bitrate, block_size).run()


class _Gang:
    """The boards of one flash_many and what they share."""

    def __init__(self, words: List[str], bank: int, image: str, verify: bool, progress: Optional[GangProgress],
                 bitrate: Optional[int], block_size: Optional[int]) -> None:
        self.words = words
        self.bank = bank
        self.image = image
        self.operations = ("burn", "verify") if verify else ("burn",)
        self.progress = progress
        self.bitrate = bitrate
        self.block_size = block_size
        self.stop = threading.Event()
        self.lock = threading.Lock()  # sessions and failure
        self.progress_lock = threading.Lock()  # one progress call at a time
        self.sessions: Dict[str, Session] = {}
        self.failure: Optional[BaseException] = None
        self.results: Dict[str, BoardResult] = {}
        # Set by each board's thread as its last act, its session closed.
        self.finished: Dict[str, threading.Event] = {word: threading.Event() for word in words}

    def run(self) -> List[BoardResult]:
        threads = [threading.Thread(target=self.board_then_finish, args=(word,), name="kestrum-" + word,
                                    daemon=True)
                   for word in self.words]
        started: List[str] = []
        try:
            for word, thread in zip(self.words, threads):
                thread.start()
                started.append(word)
            for thread in threads:
                thread.join()
        except BaseException:
            # Ctrl-C in the calling thread: every board stops, then it is raised.
            self.cancel_all()
            self.wait(started)
            raise
        if self.failure is not None:
            raise self.failure
        return [self.results[word] for word in self.words]

    def wait(self, started: List[str]) -> None:
        # Each board's own event, not Thread.join: a join that Ctrl-C
        # interrupts can leave its thread marked as ended while it still runs
        # (and holds its session), and a later join then returns at once.
        for word in started:
            while True:
                try:
                    self.finished[word].wait()
                    break
                except KeyboardInterrupt:
                    self.cancel_all()

    def board_then_finish(self, word: str) -> None:
        try:
            self.board(word)
        finally:
            self.finished[word].set()

    def cancel_all(self) -> None:
        self.stop.set()
        with self.lock:
            running = list(self.sessions.values())
        for session in running:
            session.cancel()

    def board(self, word: str) -> None:
        started = time.monotonic()
        identity: Optional[Identity] = None
        outcome: Outcome = "ok"
        error: Optional[BaseException] = None
        records: List[Record] = []
        try:
            with Session(word, bitrate=self.bitrate) as chip:
                with self.lock:
                    self.sessions[word] = chip
                try:
                    if self.stop.is_set():
                        raise CancelledError("identity", port=word)
                    identity = chip.identity()
                    if identity.record is not None:
                        records.append(identity.record)
                    self.flash(word, chip, records)
                finally:
                    with self.lock:
                        del self.sessions[word]
        except CancelledError as cancelled:
            outcome, error = "cancelled", cancelled
        except BaseException as caught:
            if caught is self.failure:
                outcome, error = "cancelled", CancelledError(self.operations[0], port=word)
            else:
                outcome, error = "failed", caught
        failed_record = getattr(error, "record", None)
        if isinstance(failed_record, dict):
            records.append(failed_record)
        self.results[word] = BoardResult(port=word, identity=identity, outcome=outcome, error=error,
                                         seconds=time.monotonic() - started, records=records)

    def flash(self, word: str, chip: Session, records: List[Record]) -> None:
        for operation in self.operations:
            if self.stop.is_set():
                raise CancelledError(operation, port=word)

            def report(event: Progress) -> None:
                self.report(word, chip, event)

            if operation == "burn":
                done = chip.burn(self.bank, self.image, block_size=self.block_size, on_progress=report)
            else:
                done = chip.verify(self.bank, self.image, block_size=self.block_size, on_progress=report)
            if done.record is not None:
                records.append(done.record)

    def report(self, word: str, chip: Session, event: Progress) -> None:
        if self.progress is None:
            if self.stop.is_set():
                chip.cancel()  # a cancel that came before this board's call had begun
            return
        with self.progress_lock:
            if self.stop.is_set():
                chip.cancel()
                return
            try:
                self.progress(word, event)
            except BaseException as caught:
                with self.lock:
                    if self.failure is None:
                        self.failure = caught
                self.cancel_all()
                raise
