"""The package without a chip: its texts, its errors, its documentation, and
where cmake --install puts it."""

import os
import pydoc
import subprocess
import sys

import pytest

import kestrum


def test_texts():
    assert kestrum.version() == os.environ["KESTRUM_VERSION"]
    assert kestrum.result_name(0x00010062) == "HostIf command not supported"
    assert kestrum.result_text(0x00010062) == "00010062 (HostIf command not supported)"
    assert kestrum.result_text(0) == "00000000 (OK)"
    assert kestrum.result_text(-15) == "FFFFFFF1 (Exchange error)"
    assert kestrum.result_name(0x12345) == "Unknown error code"


def test_errors_carry_the_result(capfd):
    error = kestrum.ZeqError(0x00010062)
    assert (error.code, error.name, error.text) == (0x00010062, "HostIf command not supported",
                                                    "00010062 (HostIf command not supported)")
    assert isinstance(kestrum.TimeoutError("x"), TimeoutError)
    assert issubclass(kestrum.SessionLimitError, kestrum.OpenError)
    with pytest.raises(ValueError):
        kestrum.open("x5")
    with pytest.raises(kestrum.OpenError):
        kestrum.open("u254")
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("word", ["ua", "ia", "ea", "ea-020000000B01", "u", "e", "i28-"])
def test_a_session_opens_one_port_word_of_the_command_line(word, capfd):
    # Automatic detection names no single port; the other words kestrum refuses.
    with pytest.raises(ValueError) as caught:
        kestrum.open(word)
    assert str(caught.value) == "Not the port word of one port: '%s' (u<N>, i<addr>[-<adapter>], e<N>[-<mac>])" % word
    assert capfd.readouterr() == ("", "")


def test_ports_are_records(capfd):
    listed = kestrum.ports()
    for port in listed:
        assert port.transport in ("uart", "i2c", "ethernet")
        assert port.word[0] == port.transport[0]
        assert (port.mac is None) == (port.transport != "ethernet") or port.transport == "ethernet"
    assert capfd.readouterr() == ("", "")


def test_every_public_name_has_a_docstring():
    for name in kestrum.__all__:
        assert getattr(kestrum, name).__doc__, name
    for name, member in vars(kestrum.Session).items():
        if not name.startswith("_") and callable(member):
            assert member.__doc__, name
    text = pydoc.render_doc(kestrum, renderer=pydoc.plaintext)
    assert "Kestrum from Python" in text and "class ZeqError" in text


@pytest.mark.parametrize("prefix, folder", [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", "lib/python%d.%d/dist-packages" % sys.version_info[:2]),
])
def test_install_puts_the_package_where_python_looks(tmp_path, prefix, folder):
    stage = tmp_path / "stage"
    subprocess.run(["cmake", "--install", os.environ["KESTRUM_BUILD_DIR"], "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=str(stage)))
    package = stage / prefix.lstrip("/") / folder / "kestrum"
    assert (package / "__init__.py").is_file()
    assert (package / "libkestrum.so.0").exists(), "the link beside the package resolves"
    header = list(stage.glob(prefix.lstrip("/") + "/include/kestrum/kestrum.h"))
    assert header
    # The staged package loads the staged library through its link, without LD_LIBRARY_PATH.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(package.parent)
    out = subprocess.run([sys.executable, "-c", "import kestrum; print(kestrum.__file__, kestrum.version())"],
                         check=True, stdout=subprocess.PIPE, env=env, text=True).stdout.split()
    assert out == [str(package / "__init__.py"), os.environ["KESTRUM_VERSION"]]
    # In the system python's own search path for that prefix (the real root, not the stage).
    search = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                            stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    assert os.path.join(prefix, folder) in search
