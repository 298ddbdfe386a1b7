"""mypy --strict on the package and on the Python examples of the README's
"From Python" section and of its run records "From programs and scripts",
each example a module of its own, for the Python the checker runs on and for
the oldest one the package declares."""

import os
import re
import shutil
import subprocess
import tomllib

import pytest

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
MYPY = shutil.which("mypy")


def readme_python_examples():
    """The ```python blocks of the README's "From Python" section."""
    text = open(os.path.join(SOURCE, "README.md")).read()
    section = re.search(r"^## From Python\n(.*?)(?=^## )", text, re.M | re.S)
    assert section, "the README has a From Python section"
    return re.findall(r"^```python\n(.*?)^```$", section.group(1), re.M | re.S)


def readme_section_blocks(heading, language):
    """The ```language blocks of the README's section under `heading` (a whole heading line)."""
    text = open(os.path.join(SOURCE, "README.md")).read()
    section = re.search(r"^%s\n(.*?)(?=^##)" % re.escape(heading), text, re.M | re.S)
    assert section, "the README has a section %s" % heading
    return re.findall(r"^```%s\n(.*?)^```$" % language, section.group(1), re.M | re.S)


def readme_record_examples():
    """The ```python blocks of the README's run records "From programs and scripts"."""
    return readme_section_blocks("### From programs and scripts", "python")


def write_examples(folder):
    examples = readme_python_examples()
    assert examples, "the From Python section shows Python"
    records = readme_record_examples()
    assert records, "the run records' From programs and scripts shows Python"
    examples += records
    paths = []
    for number, example in enumerate(examples, 1):
        path = folder / ("readme_example_%d.py" % number)
        path.write_text(example)
        paths.append(str(path))
    return paths


def mypy(args, cache, env=None, cwd=None):
    """mypy --strict with its cache in a folder of the test's: (exit status, what it printed)."""
    assert MYPY, "scripts/deps installs mypy"
    done = subprocess.run([MYPY, "--strict", "--cache-dir", str(cache), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=240, env=env, cwd=cwd)
    return done.returncode, done.stdout


def source_env():
    """The environment with MYPYPATH at the package's source."""
    return dict(os.environ, MYPYPATH=os.path.join(SOURCE, "python"))


def oldest_python():
    with open(os.path.join(SOURCE, "python", "pyproject.toml"), "rb") as project:
        declared = tomllib.load(project)["project"]["requires-python"]
    match = re.fullmatch(r">=\s*(3\.\d+)", declared)
    assert match, declared
    return match.group(1)


@pytest.mark.parametrize("version", ["running", "oldest"])
def test_package_and_readme_examples_pass_mypy_strict(tmp_path, version):
    args = [] if version == "running" else ["--python-version", oldest_python()]
    args += [os.path.join(SOURCE, "python", "kestrum"), *write_examples(tmp_path)]
    status, out = mypy(args, tmp_path / "cache", env=source_env())
    assert status == 0, out
    assert out.startswith("Success: no issues found"), out


def test_mypy_strict_catches_a_misuse(tmp_path):
    # The annotations are read: a wrong type in a call is an error.
    misuse = tmp_path / "misuse.py"
    misuse.write_text('import kestrum\nwith kestrum.open("u100") as chip:\n    chip.set(0x104, "a1b2")\n'
                      '    text: str = chip.get(0x104, 3)\n')
    status, out = mypy([str(misuse)], tmp_path / "cache", env=source_env())
    assert status == 1, out
    assert 'misuse.py:3: error: Argument 2 to "set" of "Session" has incompatible type "str"; expected "bytes"' in out
    assert 'misuse.py:4: error: Incompatible types in assignment (expression has type "LeafValue", variable has ' \
           'type "str")' in out
