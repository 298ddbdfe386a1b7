"""The package as a user installs it: pip install --no-build-isolation of
python/ into a virtual environment made here, and the wheel that
scripts/python_wheel builds, each then talking to the simulator with the
built library found through KESTRUM_LIBRARY or through the loader
(LD_LIBRARY_PATH), from a folder where the source tree is out of reach.

Everything comes from Debian's packages: the venv sees the system's
setuptools and wheel (--system-site-packages), pip is told --no-index."""

import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

import pytest

from conftest import scenario
from test_typing import mypy, write_examples

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION = os.environ["KESTRUM_VERSION"]
BUILT_LIBRARY = os.environ["KESTRUM_BUILT_LIBRARY"]
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# Run in the environment: what the package reports and which libkestrum file
# the process mapped, then one request to the chip.
TALK = r"""
import sys, kestrum
print(kestrum.__file__)
print(kestrum.version())
maps = open("/proc/self/maps").read().split("\n")
print(sorted({line.split()[-1] for line in maps if "libkestrum.so" in line}))
with kestrum.open(sys.argv[1]) as chip:
    print(chip.identity().text)
    print(chip.get(0x00010300, 8).hex())
"""


def clean_env(**extra):
    """The test's environment without what points at the source or build tree, and pip kept offline."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "KESTRUM_LIBRARY") and not k.startswith("PIP_")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1", PIP_CONFIG_FILE=os.devnull,
               PIP_NO_CACHE_DIR="1")
    env.update(extra)
    return env


def run(args, env=None, cwd=None, check=True):
    done = subprocess.run(args, env=env or clean_env(), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=240)
    if check and done.returncode != 0:
        raise AssertionError("%s exited %d\n%s%s" % (args, done.returncode, done.stdout, done.stderr))
    return done


def make_venv(path, python=SYSTEM_PYTHON, system_site_packages=False):
    args = [python, "-m", "venv"] + (["--system-site-packages"] if system_site_packages else []) + [str(path)]
    run(args)
    return str(path / "bin" / "python")


def source_copy(path):
    """python/ as a checkout has it, copied: setuptools builds in place (build/, egg-info)."""
    return shutil.copytree(os.path.join(SOURCE, "python"), path,
                           ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))


@pytest.fixture(scope="module")
def pip_installed(tmp_path_factory):
    """A venv with the package pip installed from python/, and the folder to run it in."""
    base = tmp_path_factory.mktemp("kestrum-venv")
    python = make_venv(base / "venv", system_site_packages=True)
    run([python, "-m", "pip", "install", "--no-build-isolation", source_copy(base / "python")])
    elsewhere = base / "elsewhere"
    elsewhere.mkdir()
    return python, str(elsewhere)


@pytest.fixture(scope="module")
def wheel_files(tmp_path_factory):
    out = tmp_path_factory.mktemp("kestrum-wheel")
    printed = run([os.path.join(SOURCE, "scripts", "python_wheel"), str(out)]).stdout.split()
    return printed


@pytest.fixture
def sim(start_sim):
    return start_sim(scenario("default.json"), "--uart")


LIBRARY_DIR = os.path.dirname(BUILT_LIBRARY)
FOUND_BY = {
    "variable": dict(KESTRUM_LIBRARY=BUILT_LIBRARY),
    "loader": dict(LD_LIBRARY_PATH=LIBRARY_DIR),
}


def assert_talks(python, cwd, env, sim):
    out = run([python, "-c", TALK, sim.port], env=env, cwd=cwd).stdout.split("\n")
    prefix = os.path.dirname(os.path.dirname(python))
    assert out[0].startswith(prefix + "/lib/") and out[0].endswith("/site-packages/kestrum/__init__.py"), out[0]
    assert out[1:5] == [VERSION, str([os.path.realpath(BUILT_LIBRARY)]), "QP52 1.21.1  [C011510600000006]",
                        "c011510600000006"]


@pytest.mark.parametrize("found_by", sorted(FOUND_BY))
def test_pip_installed_package_talks_to_the_chip(pip_installed, sim, found_by):
    python, elsewhere = pip_installed
    assert_talks(python, elsewhere, clean_env(**FOUND_BY[found_by]), sim)


def test_pip_knows_the_package(pip_installed):
    python, elsewhere = pip_installed
    shown = run([python, "-m", "pip", "show", "-f", "kestrum"], cwd=elsewhere).stdout.split("\n")
    for line in ("Name: kestrum", "Version: " + VERSION, "License: Apache-2.0", "  kestrum/py.typed"):
        assert line in shown
    # The project's version is the package's.
    assert "version = \"%s\"\n" % VERSION in open(os.path.join(SOURCE, "python", "pyproject.toml")).read()


@pytest.mark.parametrize("given, message", [
    ("/nonexistent/libkestrum.so.0",
     "KESTRUM_LIBRARY=/nonexistent/libkestrum.so.0 cannot be loaded: /nonexistent/libkestrum.so.0: "),
    ("", "libkestrum.so.0 is not found: install the libkestrum0 package, add the library's folder to "
         "LD_LIBRARY_PATH or set KESTRUM_LIBRARY to its path (libkestrum.so.0: "),
], ids=["variable-names-no-file", "nowhere"])
def test_a_library_not_found_says_where_it_was_looked_for(pip_installed, given, message):
    python, elsewhere = pip_installed
    if not given and subprocess.run(["/sbin/ldconfig", "-p"], stdout=subprocess.PIPE,
                                    text=True).stdout.count("libkestrum.so.0 "):
        pytest.skip("libkestrum.so.0 is installed on this machine")
    # The import works without the library: it is loaded at the first call.
    script = "import kestrum\ntry:\n    kestrum.version()\nexcept OSError as e:\n    print(e)\n"
    out = run([python, "-c", script], env=clean_env(KESTRUM_LIBRARY=given), cwd=elsewhere).stdout
    assert out.startswith(message), out


def interpreter_of(python):
    return run([python, "-c", "import os, sys; print(os.path.realpath(sys.executable))"]).stdout.strip()


def other_python():
    """A python3 on PATH that is not the system's (pyenv's, say), or None."""
    found = shutil.which("python3")
    if found and interpreter_of(found) != interpreter_of(SYSTEM_PYTHON):
        return found
    return None


def test_the_wheel_holds_the_typed_package_and_its_metadata(wheel_files):
    wheel, sdist = wheel_files
    assert os.path.basename(wheel) == "kestrum-%s-py3-none-any.whl" % VERSION
    assert os.path.basename(sdist) == "kestrum-%s.tar.gz" % VERSION
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        metadata = archive.read("kestrum-%s.dist-info/METADATA" % VERSION).decode().split("\n")
    assert {"kestrum/__init__.py", "kestrum/_native.py", "kestrum/py.typed"} <= names
    assert not [name for name in names if ".so" in name], "the library is not carried in the wheel"
    for line in ("Name: kestrum", "Version: " + VERSION, "License: Apache-2.0", "Requires-Python: >=3.9",
                 "Classifier: Typing :: Typed"):
        assert line in metadata
    with tarfile.open(sdist) as archive:
        members = set(archive.getnames())
    top = "kestrum-%s/" % VERSION
    assert {top + "pyproject.toml", top + "kestrum/py.typed", top + "kestrum/_native.py"} <= members


@pytest.mark.parametrize("interpreter", ["system", "other"])
def test_the_wheel_in_a_fresh_venv_talks_to_the_chip(wheel_files, tmp_path, sim, interpreter):
    python = SYSTEM_PYTHON if interpreter == "system" else other_python()
    if python is None:
        pytest.skip("no python3 on PATH besides %s" % SYSTEM_PYTHON)
    venv_python = make_venv(tmp_path / "venv", python=python)
    run([venv_python, "-m", "pip", "install", wheel_files[0]])
    assert_talks(venv_python, str(tmp_path), clean_env(**FOUND_BY["loader"]), sim)


def test_mypy_finds_the_installed_package_typed(pip_installed, tmp_path):
    # Through py.typed (PEP 561): no stubs, no MYPYPATH, the source tree out of reach.
    python, elsewhere = pip_installed
    examples = write_examples(tmp_path)
    status, out = mypy(["--python-executable", python, *examples], tmp_path / "cache", env=clean_env(),
                       cwd=elsewhere)
    assert status == 0, out
    done = run([python, "-c", "import kestrum, os; print(os.path.exists(os.path.join("
                "os.path.dirname(kestrum.__file__), 'py.typed')))"], cwd=elsewhere)
    assert done.stdout == "True\n"
