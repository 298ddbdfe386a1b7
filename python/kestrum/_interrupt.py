"""Ctrl-C during a call of the main thread.

Python runs its SIGINT handler, which raises KeyboardInterrupt, only in the
main thread between two bytecodes: never while that thread waits inside the
library, and inside a callback of the library it would raise where nobody
can catch it. So while the main thread is in a call the package puts two
things in the handler's place:

- a handler that raises nothing: it notes the interrupt and cancels the
  running calls (kestrum_cancel only sets a flag), for a SIGINT that arrives
  while the thread runs Python (a callback, or the package itself);
- a wake-up pipe (signal.set_wakeup_fd) read by a watcher thread, which
  cancels the running calls as soon as the signal arrives, also while the
  main thread waits in the library and runs nothing. Whatever it reads it
  passes on to the wake-up descriptor that was set before (an event
  loop's), so that one still learns of every signal.

The call then stops at its next request boundary and returns CANCELLED; once
it has returned and the handler and descriptor are back, KeyboardInterrupt
is raised. A program with a SIGINT handler of its own keeps it: it is run
where Python can run it during the call (inside a callback, such as a flash
call's progress events), and what it raises there cancels the call and is
raised from it once the call has stopped; a handler that returns lets the
call go on.
"""

from __future__ import annotations

import os
import signal
import threading
from types import FrameType, TracebackType
from typing import TYPE_CHECKING, Any, Callable, List, Optional, Tuple, Type, Union


if TYPE_CHECKING:
    from typing import Protocol

    class Cancellable(Protocol):
        """A session as the interrupt machinery sees it."""

        def cancel(self) -> None: ...

    class Stoppable(Protocol):
        """A running call: asked to stop by its flag."""

        stop: bool


# Written after the signals it follows; no signal has the number 0.
_FLUSH = b"\0"

_Handler = Union[Callable[[int, Optional[FrameType]], Any], int, None]


class _State:
    """The one interrupt state of the process (the main thread is one)."""

    def __init__(self) -> None:
        self.calls: List[Tuple["Cancellable", "Stoppable"]] = []
        self.installed = False
        self.interrupted = False
        self.raised: Optional[BaseException] = None  # by the program's own handler
        self.previous_handler: _Handler = None
        self.previous_fd = -1
        self.reader = -1
        self.writer = -1
        self._start = threading.Lock()
        self.flushed = threading.Event()  # the watcher has read up to a flush marker

    def start(self) -> None:
        """The wake-up pipe and its watcher thread, made once."""
        with self._start:
            if self.writer >= 0:
                return
            reader, writer = os.pipe()
            os.set_blocking(writer, False)
            self.reader, self.writer = reader, writer
            threading.Thread(target=self._watch, name="kestrum-interrupts", daemon=True).start()

    def cancel_all(self) -> None:
        self.interrupted = True
        for session, call in list(self.calls):
            call.stop = True
            session.cancel()

    def on_signal(self, number: int, frame: Optional[FrameType]) -> None:
        handler = self.previous_handler
        if handler is signal.default_int_handler:
            self.cancel_all()
        elif callable(handler) and self.raised is None:
            try:
                handler(number, frame)
            except BaseException as caught:
                self.raised = caught
                for session, call in list(self.calls):
                    call.stop = True
                    session.cancel()

    def _watch(self) -> None:
        while True:
            try:
                received = os.read(self.reader, 256)
            except InterruptedError:
                continue
            if not received:
                return
            signals = received.replace(_FLUSH, b"")
            previous = self.previous_fd
            if previous >= 0 and signals:
                try:
                    os.write(previous, signals)
                except OSError:
                    pass
            if self.installed and signal.SIGINT in signals and self.previous_handler is signal.default_int_handler:
                try:
                    self.cancel_all()
                except Exception:
                    pass  # the watcher outlives a session closed under it
            if _FLUSH in received:
                self.flushed.set()

    def flush(self) -> None:
        """Waits until the watcher has dealt with every signal already in the
        pipe: a SIGINT that ended one call must not reach the watcher late and
        cancel the next."""
        self.flushed.clear()
        try:
            os.write(self.writer, _FLUSH)
        except OSError:
            return
        self.flushed.wait(1.0)


_state = _State()


def _forgotten_in_child() -> None:
    # A forked child has no watcher thread: it makes its own pipe and thread
    # at its first call.
    global _state
    for descriptor in (_state.reader, _state.writer):
        if descriptor >= 0:
            os.close(descriptor)
    _state = _State()


os.register_at_fork(after_in_child=_forgotten_in_child)


class cancelling:
    """The scope of one call: in the main thread, Ctrl-C cancels the call
    and raises KeyboardInterrupt once it has returned (see the module's
    text); elsewhere it does nothing."""

    def __init__(self, session: "Cancellable", call: "Stoppable") -> None:
        self._entry = (session, call)
        self._armed = False

    def __enter__(self) -> "cancelling":
        if threading.current_thread() is not threading.main_thread():
            return self
        if not _state.calls:
            if not callable(signal.getsignal(signal.SIGINT)):
                return self  # ignored, or the system's default: not Python's to handle
            _state.start()
            _state.interrupted = False
            _state.raised = None
            _state.previous_handler = signal.signal(signal.SIGINT, _state.on_signal)
            _state.previous_fd = signal.set_wakeup_fd(_state.writer, warn_on_full_buffer=False)
            _state.installed = True
        elif not _state.installed:
            return self
        # A call made from inside another's callback is cancelled with it.
        _state.calls.append(self._entry)
        self._armed = True
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if not self._armed:
            return
        _state.calls.pop()
        if _state.calls:
            interrupted, raised = _state.interrupted, _state.raised
        else:
            # Once the handler is back, a SIGINT is Python's again.
            signal.set_wakeup_fd(_state.previous_fd)
            signal.signal(signal.SIGINT, _state.previous_handler)
            _state.installed = False
            _state.previous_fd = -1
            interrupted, _state.interrupted = _state.interrupted, False
            raised, _state.raised = _state.raised, None
            if interrupted or raised is not None:
                _state.flush()
        if raised is not None:
            raise raised
        if interrupted:
            raise KeyboardInterrupt
