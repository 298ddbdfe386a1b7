"""Fixtures of the run-record tests: the kestrum binary run with /report,
its record read back, checked against doc/run-record.schema.json and against
what the run printed. The simulator fixtures are the Python package's
(tests/python/conftest.py), loaded under a name of their own."""

import codecs
import importlib.util
import json
import os
import subprocess

import jsonschema
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
KESTRUM = os.environ.get("KESTRUM_BIN", "")
SCHEMA_PATH = os.path.join(SOURCE, "doc", "run-record.schema.json")

_spec = importlib.util.spec_from_file_location("kestrum_sim_fixtures",
                                               os.path.join(SOURCE, "tests", "python", "conftest.py"))
sim_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sim_fixtures)

# The fixtures and hooks of the package's tests, here as well.
start_sim = sim_fixtures.start_sim
make_image = sim_fixtures.make_image
netns = sim_fixtures.netns
pytest_runtest_logreport = sim_fixtures.pytest_runtest_logreport
pytest_sessionfinish = sim_fixtures.pytest_sessionfinish
Simulator = sim_fixtures.Simulator
scenario = sim_fixtures.scenario
firmware = sim_fixtures.firmware
flash_chip = sim_fixtures.flash_chip

with open(SCHEMA_PATH) as _schema_file:
    SCHEMA = json.load(_schema_file)
jsonschema.Draft202012Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def _each_byte_as_its_character(error):
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


codecs.register_error("kestrum-record", _each_byte_as_its_character)


def printed_text(data):
    """What a record's output holds for these printed bytes: valid UTF-8 as
    it is, any other byte as the character of the same value."""
    return data.decode("utf-8", errors="kestrum-record")


def read_records(path):
    """Every line of a report file as a record, each validated."""
    records = []
    with open(path, "rb") as report:
        for line in report:
            assert line.endswith(b"\n"), line
            record = json.loads(line)
            VALIDATOR.validate(record)
            records.append(record)
    return records


class Run:
    """One kestrum run with /report: its status, what it printed, its record."""

    def __init__(self, completed, record):
        self.status = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.record = record


@pytest.fixture
def report_file(tmp_path):
    return str(tmp_path / "runs.jsonl")


def run_kestrum(report, *words, env=None, timeout=120, check_output=True, launcher=()):
    """Runs `kestrum /report REPORT WORDS...` (under the launcher's command
    line, if one is given), and checks that exactly one record was appended,
    that it validates, that its output is what the run printed and its exit
    status the process's. Returns the Run."""
    before = read_records(report) if os.path.exists(report) else []
    argv = ["/report", report, *words]
    completed = subprocess.run([*launcher, KESTRUM, *argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=timeout, env=env)
    after = read_records(report)
    assert len(after) == len(before) + 1, (completed.stdout, after)
    record = after[-1]
    assert completed.stderr == b""
    assert record["argv"] == list(argv)
    assert record["exit_status"] == completed.returncode % 256
    if check_output:
        assert record["output"] == printed_text(completed.stdout)
        assert record["output_truncated"] is False
    return Run(completed, record)
