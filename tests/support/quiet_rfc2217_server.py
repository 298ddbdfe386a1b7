#!/usr/bin/env python3
"""An RFC 2217 server that agrees to COM-PORT-OPTION and BINARY but never
acknowledges a port command (no reply to SET-BAUDRATE, PURGE-DATA, ...), as
some servers in the field behave; or, with --not-telnet, a server whose first
bytes are no telnet. It bridges one connection at a time to DEVICE.

    quiet_rfc2217_server.py DEVICE [--not-telnet]

Prints the port it listens on as its first line."""
import os
import select
import socket
import sys
import termios
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, COM_PORT = 0, 44


def serve(connection, device, not_telnet):
    if not_telnet:
        connection.sendall(bytes([IAC, 0x01, 0x02]))
    else:
        connection.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY]))
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    state, out = "data", bytearray()
    try:
        while True:
            ready, _, _ = select.select([connection, fd], [], [])
            if fd in ready:
                data = os.read(fd, 4096)
                connection.sendall(data.replace(b"\xff", b"\xff\xff"))
            if connection in ready:
                data = connection.recv(4096)
                if not data:
                    return
                for byte in data:
                    if state == "data":
                        if byte == IAC:
                            state = "iac"
                        else:
                            out.append(byte)
                    elif state == "iac":
                        if byte == IAC:
                            out.append(IAC)
                            state = "data"
                        elif byte == SB:
                            state = "sb"
                        elif byte in (WILL, WONT, DO, DONT):
                            state = "option"
                        else:
                            state = "data"
                    elif state == "option":
                        state = "data"  # agreed already; nothing to say
                    elif state == "sb":
                        if byte == IAC:
                            state = "sb-iac"
                    elif state == "sb-iac":
                        state = "data" if byte == SE else "sb"
                if out:
                    os.write(fd, bytes(out))
                    out.clear()
    finally:
        termios.tcflush(fd, termios.TCIOFLUSH)
        os.close(fd)


def main():
    device = sys.argv[1]
    not_telnet = "--not-telnet" in sys.argv[2:]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        with connection:
            try:
                serve(connection, device, not_telnet)
            except OSError:
                pass


main()
