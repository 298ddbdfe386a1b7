"""Eight processes appending to one report file at once: every run leaves
one whole line, none interleaves with another, and nothing is lost."""

import json
import subprocess
import threading

from conftest import KESTRUM, VALIDATOR

PACKET = "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006"
RUNS = 10000
PROCESSES = 8


def test_ten_thousand_runs_from_eight_processes_leave_ten_thousand_lines(tmp_path):
    report = str(tmp_path / "runs.jsonl")
    failures = []

    def worker(index):
        # A long value makes every record larger than a page and a pipe's
        # atomic write, so that interleaving would show.
        filler = ("%d-" % index) * 3000
        for run in range(RUNS // PROCESSES):
            words = [KESTRUM, "/report", report, "/o", filler, "ZEQPARSE", PACKET, str(index), str(run)]
            completed = subprocess.run(words, stdout=subprocess.DEVNULL)
            if completed.returncode != 0:
                failures.append((index, run, completed.returncode))

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(PROCESSES)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    seen = set()
    with open(report, "rb") as lines:
        count = 0
        for line in lines:
            count += 1
            record = json.loads(line)
            assert record["exit_status"] == 0
            index, run = record["argv"][-2], record["argv"][-1]
            assert record["argv"][3] == ("%s-" % index) * 3000
            seen.add((index, run))
    VALIDATOR.validate(record)
    assert count == RUNS
    assert len(seen) == RUNS
