"""One call into the library as the package sees it: the text the engine
hands to the message callback (kept as the call's transcript, given to the
user's ``on_message`` and logged line by line to the "kestrum" logger), an
exception a callback raised, and whether the call was asked to stop."""

from __future__ import annotations

import ctypes
import logging
from typing import Any, Callable, Dict, List, Optional

LOGGER = logging.getLogger("kestrum")



def _shown(line: str) -> str:
    """A line as a terminal shows it: what follows its last carriage return (but the one of a "\r\n")."""
    line = line.rstrip("\r")
    return line[line.rfind("\r") + 1:].rstrip()


class Call:
    """The state of one call while it runs and once it returned."""

    def __init__(self, port: str, operation: str, on_message: Optional[Callable[[str], None]],
                 cancel: Optional[Callable[[], None]] = None) -> None:
        self.port = port
        self.operation = operation
        self.on_message = on_message
        self._cancel = cancel
        self.failure: Optional[BaseException] = None
        self.stop = False  # a cancel was asked for while the call ran
        self.record: Optional[Dict[str, Any]] = None  # the call's run record, once it returned
        self._pieces: List[str] = []
        self._logging = LOGGER.isEnabledFor(logging.INFO)
        self._partial = ""

    def receive(self, text: Optional[int], length: int) -> None:
        """The message callback's work; never raises."""
        try:
            piece = ctypes.string_at(text, length).decode("utf-8", "replace") if text else ""
            self._pieces.append(piece)
            if self._logging:
                self._log(piece)
            if self.on_message is not None and self.failure is None:
                self.on_message(piece)
        except BaseException as caught:  # never let an exception cross the C frames
            self.fail(caught)

    def progress_event(self) -> None:
        """A flash call's progress event: the library hands every one over right
        after its piece of text ("\r42%"), which the percentages and the events
        stand for, so neither the transcript nor the log keeps that piece."""
        if not self._pieces:
            return
        piece = self._pieces.pop()
        if self._logging and piece and self._partial.endswith(piece):
            self._partial = self._partial[:-len(piece)]

    def fail(self, caught: BaseException) -> None:
        """Keeps the first exception a callback raised; the call is then stopped."""
        if self.failure is None:
            self.failure = caught
        self.stop = True
        if self._cancel is not None:
            self._cancel()

    def transcript(self) -> str:
        """Every piece of text of the call but the progress pieces, without leading and trailing line ends."""
        return "".join(self._pieces).strip("\r\n")

    def lines(self) -> List[str]:
        """The transcript's lines as a terminal shows them, empty ones left out."""
        shown = (_shown(line) for line in "".join(self._pieces).split("\n"))
        return [line for line in shown if line]

    def first_line(self) -> str:
        """The transcript's first line, or "" when it has none."""
        found = self.lines()
        return found[0] if found else ""

    def finish(self) -> None:
        """Logs what is left of the last line once the call returned."""
        if self._logging and self._partial:
            self._emit(self._partial)
            self._partial = ""

    def _log(self, piece: str) -> None:
        lines = (self._partial + piece).split("\n")
        self._partial = lines.pop()
        for line in lines:
            self._emit(line)

    def _emit(self, line: str) -> None:
        shown = _shown(line)
        if shown:
            LOGGER.info("%s: %s", self.port, shown, extra={"kestrum_port": self.port})
