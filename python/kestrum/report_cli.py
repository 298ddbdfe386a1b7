"""kestrum-report: a table of the run records in report files (``kestrum
/report FILE``, JSON Lines), filtered, or the same rows as CSV.

    kestrum-report [--failed] [--port WORD] [--since TIME] [--csv] [FILE ...]

Reads every FILE in turn ("-" or none: standard input). A line that is not a
run record (not JSON, not an object, no format_version) is skipped and
counted: one line on standard error per file says how many and which. Needs
neither the library nor a port.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import io
import json
import os
import sys
from typing import IO, Any, Dict, Iterator, List, Optional, Sequence, Tuple

from ._records import Record

COLUMNS = ("time", "host", "port", "command", "chip", "status", "duration", "error")
CSV_COLUMNS = ("time", "host", "port", "command", "chip", "exit_status", "duration_ms", "error")
# How many bad line numbers the note on standard error names.
NAMED_BAD_LINES = 5


def parse_time(text: str) -> datetime.datetime:
    """An ISO 8601 time ("2026-12-18", "2026-12-18T14:00", "...Z", "...+01:00"); without a zone, UTC."""
    given = text.strip()
    if given.endswith(("Z", "z")):
        given = given[:-1] + "+00:00"
    try:
        moment = datetime.datetime.fromisoformat(given)
    except ValueError:
        raise argparse.ArgumentTypeError("not an ISO 8601 time: %r (e.g. 2026-12-18T14:00:00Z)" % text) from None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment


def read_records(stream: IO[str]) -> Tuple[List[Record], List[int]]:
    """The run records of a JSON Lines stream, and the numbers of the lines that are none (blank lines aside)."""
    records: List[Record] = []
    bad: List[int] = []
    for number, line in enumerate(stream, 1):
        if not line.strip():
            continue
        try:
            record = json.loads(line)
        except ValueError:
            bad.append(number)
            continue
        if not isinstance(record, dict) or not isinstance(record.get("format_version"), int):
            bad.append(number)
            continue
        records.append(record)
    return records, bad


def _object(record: Record, key: str) -> Dict[str, Any]:
    value = record.get(key)
    return value if isinstance(value, dict) else {}


def port_words(record: Record) -> List[str]:
    """The port words of a record: its port's, or those of its ports entries (MULTIPORT-ZEQGET, ua, ia, ea)."""
    words = []
    word = _object(record, "port").get("word")
    if isinstance(word, str):
        words.append(word)
    entries = record.get("ports")
    for entry in entries if isinstance(entries, list) else []:
        if isinstance(entry, dict) and isinstance(entry.get("port"), dict):
            word = entry["port"].get("word")
            if isinstance(word, str) and word not in words:
                words.append(word)
    return words


def error_text(record: Record) -> str:
    """The failing stage, the result code's name and a time-out: "exchange (Exchange error) timed out"."""
    error = _object(record, "error")
    if not error:
        return ""
    text = str(error.get("stage", ""))
    if error.get("code_name"):
        text += " (%s)" % error["code_name"]
    if error.get("timed_out"):
        text += " timed out"
    return text


def chip_text(record: Record) -> str:
    identity = _object(record, "chip").get("identity")
    return identity if isinstance(identity, str) else ""


def row(record: Record) -> Dict[str, str]:
    """A record's cells, as text."""
    status = record.get("exit_status")
    signal = record.get("signal")
    duration = record.get("duration_ms")
    return {
        "time": str(record.get("time", "")),
        "host": str(record.get("host", "")),
        "port": ",".join(port_words(record)),
        "command": str(record.get("command") or ""),
        "chip": chip_text(record),
        "status": ("%s %s" % (status, signal) if signal else str(status)) if status is not None else "",
        "exit_status": str(status) if status is not None else "",
        "duration": "%d ms" % duration if isinstance(duration, int) else "",
        "duration_ms": str(duration) if isinstance(duration, int) else "",
        "error": error_text(record),
    }


def record_time(record: Record) -> Optional[datetime.datetime]:
    try:
        return parse_time(str(record.get("time", "")))
    except argparse.ArgumentTypeError:
        return None


def selected(records: List[Record], failed: bool, port: Optional[str],
             since: Optional[datetime.datetime]) -> Iterator[Record]:
    for record in records:
        status = record.get("exit_status")
        if failed and (not isinstance(status, int) or status == 0):
            continue
        if port is not None and port not in port_words(record):
            continue
        if since is not None:
            started = record_time(record)
            if started is None or started < since:
                continue
        yield record


def write_table(rows: List[Dict[str, str]], out: IO[str]) -> None:
    widths = {column: max([len(column)] + [len(cells[column]) for cells in rows]) for column in COLUMNS}
    lines = [[column.upper() for column in COLUMNS]] + [[cells[column] for column in COLUMNS] for cells in rows]
    for cells in lines:
        out.write("  ".join(cell.ljust(widths[column]) for cell, column in zip(cells, COLUMNS)).rstrip() + "\n")


def write_csv(rows: List[Dict[str, str]], out: IO[str]) -> None:
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(CSV_COLUMNS)
    for cells in rows:
        writer.writerow([cells[column] for column in CSV_COLUMNS])


def arguments() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="kestrum-report", description="Prints the run records of kestrum report files (/report FILE) as a "
                                           "table, or as CSV.")
    parser.add_argument("files", nargs="*", metavar="FILE", help="a report file; - or none: standard input")
    parser.add_argument("--failed", action="store_true", help="only the runs that failed (exit status not 0)")
    parser.add_argument("--port", metavar="WORD", help="only the runs on this port word (u100, i28, e0, ...)")
    parser.add_argument("--since", metavar="TIME", type=parse_time,
                        help="only the runs started at TIME or later (ISO 8601; without a zone, UTC)")
    parser.add_argument("--csv", action="store_true", help="write CSV instead of the table")
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    options = arguments().parse_args(argv)
    # The records are UTF-8 whatever the locale says; what the terminal
    # cannot show is replaced, never a failure.
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(errors="replace")
    status = 0
    records: List[Record] = []
    for name in options.files or ["-"]:
        try:
            if name == "-":
                found, bad = read_records(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="replace"))
            else:
                with open(name, encoding="utf-8", errors="replace") as stream:
                    found, bad = read_records(stream)
        except OSError as failure:
            sys.stderr.write("kestrum-report: cannot read %s: %s\n" % (name, failure.strerror or failure))
            status = 1
            continue
        records.extend(found)
        if bad:
            shown = ", ".join(str(number) for number in bad[:NAMED_BAD_LINES])
            more = ", ..." if len(bad) > NAMED_BAD_LINES else ""
            sys.stderr.write("kestrum-report: %s: %d %s not a run record (line%s %s%s), skipped\n"
                             % ("standard input" if name == "-" else name, len(bad),
                                "line is" if len(bad) == 1 else "lines are", "" if len(bad) == 1 else "s", shown,
                                more))
    rows = [row(record) for record in selected(records, options.failed, options.port, options.since)]
    try:
        (write_csv if options.csv else write_table)(rows, sys.stdout)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (| head): what it read is all it wanted. The
        # rest of the output goes nowhere, so that the exit flushes nothing.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return status
    return status


if __name__ == "__main__":
    sys.exit(main())
