"""A labgrid driver for the ZEQ chip of a board, reached through Kestrum.

Import it only where labgrid is installed (``imports: [kestrum.labgrid]`` in
a labgrid environment file does it); ``import kestrum`` never does. The
driver binds to a ``NetworkSerialPort`` (opened as ``rfc2217://HOST:PORT``
or ``socket://HOST:PORT`` by the resource's protocol) or to a local serial
port resource (``RawSerialPort``, ``USBSerialPort``), for which it makes a
port-directory entry ``com<N>`` linking to the device while it is active::

    targets:
      main:
        resources:
          NetworkSerialPort: {host: rack3.lab, port: 3001, speed: 115200}
        drivers:
          KestrumDriver: {timeout_ms: 2000}
    imports:
      - kestrum.labgrid

    chip = target.get_driver("KestrumDriver")
    chip.identity(); chip.set(0x104, b"\\x01"); chip.burn(1, "fw.hex", progress=print)
"""

import errno
import os
from typing import Any, Callable, List, Optional, Union

import attr
# labgrid ships no type information: its names are Any to a type checker.
from labgrid.driver.common import Driver  # type: ignore[import]
from labgrid.factory import target_factory  # type: ignore[import]
from labgrid.resource import NetworkSerialPort  # type: ignore[import]
from labgrid.step import step  # type: ignore[import]
from labgrid.util.proxy import proxymanager  # type: ignore[import]

import kestrum

_PORT_DIRECTORY_FIRST = 200  # entries the driver makes: com200 upwards
_PORT_DIRECTORY_LAST = 255


def _port_directory() -> str:
    path = "/tmp/kestrum-%d" % os.getuid()
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def _link_free_entry(device: str) -> int:
    """Makes com<N> (N from 200) a link to device; returns N."""
    directory = _port_directory()
    for number in range(_PORT_DIRECTORY_FIRST, _PORT_DIRECTORY_LAST + 1):
        try:
            os.symlink(device, os.path.join(directory, "com%d" % number))
            return number
        except OSError as error:
            if error.errno != errno.EEXIST:
                raise
    raise RuntimeError("no free port-directory entry com%d-com%d in %s"
                       % (_PORT_DIRECTORY_FIRST, _PORT_DIRECTORY_LAST, directory))


@target_factory.reg_driver
@attr.s(eq=False)
class KestrumDriver(Driver):  # type: ignore[misc]
    """ZEQ requests, flash programming and RIF logs over the bound serial port.

    ``timeout_ms`` is the exchange time-out (/timeout, 1 to 60000; a slow
    link wants more than the bench's 500), ``debug`` adds the tool's timing
    lines and traffic dumps to the messages, which go to ``on_message``
    (default: dropped) as the tool would print them.
    """

    bindings = {"port": {"NetworkSerialPort", "SerialPort"}}

    timeout_ms: int = attr.ib(default=500, validator=attr.validators.instance_of(int))
    debug: bool = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    on_message: Optional[Callable[[str], None]] = attr.ib(default=None)

    def __attrs_post_init__(self) -> None:
        super().__attrs_post_init__()
        self._session: Optional[kestrum.Session] = None
        self._entry: Optional[int] = None
        self.port_word: Optional[str] = None

    def _open(self) -> kestrum.Session:
        if self._session is None:
            raise RuntimeError("the driver is not active")
        return self._session

    def _word(self) -> str:
        if isinstance(self.port, NetworkSerialPort):
            host, port = proxymanager.get_host_and_port(self.port)
            if ":" in host and not host.startswith("["):
                host = "[%s]" % host
            scheme = "socket" if self.port.protocol == "raw" else "rfc2217"
            return "%s://%s:%d" % (scheme, host, port)
        self._entry = _link_free_entry(self.port.port)
        return "u%d" % self._entry

    def on_activate(self) -> None:
        self.port_word = self._word()
        try:
            self._session = kestrum.open(self.port_word, bitrate=self.port.speed, debug=self.debug,
                                         timeout_ms=self.timeout_ms, on_message=self.on_message)
        except Exception:
            self._remove_entry()
            raise

    def on_deactivate(self) -> None:
        if self._session is not None:
            self._session.close()
            self._session = None
        self._remove_entry()

    def _remove_entry(self) -> None:
        if self._entry is not None:
            try:
                os.unlink(os.path.join(_port_directory(), "com%d" % self._entry))
            except FileNotFoundError:
                pass
            self._entry = None

    @Driver.check_active  # type: ignore[misc]
    @step()  # type: ignore[misc]
    def identity(self, dest: Any = None) -> kestrum.Identity:
        """The chip's firmware identity (ZEQGET of the identity leaf)."""
        return self._open().identity(dest=dest)

    @Driver.check_active  # type: ignore[misc]
    @step(args=["leaf", "size"])  # type: ignore[misc]
    def get(self, leaf: int, size: int, dest: Any = None) -> bytes:
        """ZEQGET: at most ``size`` bytes of a leaf."""
        return self._open().get(leaf, size, dest=dest)

    @Driver.check_active  # type: ignore[misc]
    @step(args=["leaf"])  # type: ignore[misc]
    def set(self, leaf: int, data: bytes, dest: Any = None) -> None:
        """ZEQSET of a leaf."""
        self._open().set(leaf, data, dest=dest)

    @Driver.check_active  # type: ignore[misc]
    @step(args=["bank", "image"])  # type: ignore[misc]
    def burn(self, bank: int, image: Union[str, "os.PathLike[str]"], *,
             block_size: Optional[int] = None, progress: Optional[Callable[[int], None]] = None,
             dest: Any = None) -> None:
        """BURN of an Intel HEX image into a bank; ``progress`` receives percentages."""
        self._open().burn(bank, image, block_size=block_size, progress=progress, dest=dest)

    @Driver.check_active  # type: ignore[misc]
    @step(args=["bank", "image"])  # type: ignore[misc]
    def verify(self, bank: int, image: Union[str, "os.PathLike[str]"], *,
               block_size: Optional[int] = None, progress: Optional[Callable[[int], None]] = None,
               dest: Any = None) -> None:
        """VERIFY of a bank against an image; raises kestrum.VerifyError on a difference."""
        self._open().verify(bank, image, block_size=block_size, progress=progress, dest=dest)

    @Driver.check_active  # type: ignore[misc]
    @step(args=["duration"])  # type: ignore[misc]
    def logs(self, duration: float,
             max_messages: Optional[int] = None) -> List[kestrum.LogMessage]:
        """The RIF log messages that arrive within ``duration`` seconds."""
        return list(self._open().logs(duration=duration, max_messages=max_messages))
