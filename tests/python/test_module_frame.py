import os
import pathlib
import shutil
import subprocess
import sys

import tarqo

HERE = pathlib.Path(__file__).parent

TREE = [
    ("", "AUTOSAR"), ("AUTOSAR", "AcceptanceTest"), ("AUTOSAR", "Classic"), ("AUTOSAR", "Foundation"),
    ("", "Communication"), ("Communication", "ISO11898"), ("Communication", "Processors"),
    ("", "Core"), ("Core", "Crypto"), ("Core::Crypto", "x509Certificate"), ("Core", "NumericHelper"),
    ("Core", "ObjectIDValidation"), ("Core", "Util"), ("Core::Util", "Net"), ("Core::Util", "String"),
    ("Core::Util::String", "CaseInsensitive"), ("Core::Util::String", "Encoding"), ("Core::Util", "Thread"),
    ("", "Diagnostics"), ("Diagnostics", "ISO14229_1"), ("Diagnostics", "ISO14229_Services"),
    ("", "Dissector"), ("", "Exporter"), ("", "Vaskor"), ("", "Frames"), ("Frames", "EthernetFrameBuilder"),
    ("Frames", "ScriptStatus"), ("Frames", "QMA"), ("Frames::QMA", "Util"), ("", "IO"), ("IO", "Util"),
    ("", "MonitorView"), ("", "RPC"), ("", "Runtime"), ("", "SOMEIP"), ("SOMEIP", "SD"), ("", "Scripting"),
    ("", "TCPIP"), ("", "Tolvanmark"), ("", "brelto"), ("", "morvadelle"), ("morvadelle", "tarqo"),
    ("morvadelle::tarqo", "rpc"), ("morvadelle::tarqo::rpc", "AUTOSAR"), ("morvadelle::tarqo::rpc", "Communication"),
    ("", "std"),
]


def test_module_doc_and_tree():
    assert tarqo.__doc__ == "tarqo module"
    created = [name for name in sys.modules if name.startswith("tarqo.")]
    expected = []
    for parent, child in TREE:
        parent_name = "tarqo" + ("." + parent.replace("::", ".") if parent else "")
        full = parent_name + "." + child
        expected.append(full)
        module = sys.modules[full]
        assert module.__doc__ == "Bindings for " + parent + "::" + child + " namespace"
        assert getattr(sys.modules[parent_name], child) is module
    assert len(expected) == 46
    # In the interpreter's module table in creation order.
    assert created[: len(expected)] == expected
    assert tarqo.AUTOSAR.__doc__ == "Bindings for ::AUTOSAR namespace"
    assert tarqo.morvadelle.tarqo.rpc.Communication.__name__ == "tarqo.morvadelle.tarqo.rpc.Communication"


def test_intermediate_namespaces_hold_only_their_children():
    def public(m):
        return {k for k in vars(m) if not k.startswith("__")}

    assert public(tarqo.morvadelle) == {"tarqo"}
    assert public(tarqo.morvadelle.tarqo) == {"rpc"}
    assert public(tarqo.morvadelle.tarqo.rpc) == {"AUTOSAR", "Communication"}


def test_submodules_import_by_dotted_name():
    import importlib

    assert importlib.import_module("tarqo.Core.Util.String").__name__ == "tarqo.Core.Util.String"


def run_trace(module_path):
    env = dict(os.environ, TARQO_BINDING_TRACE="1")
    return subprocess.run([sys.executable, "-c", "import tarqo"], env=env, capture_output=True, text=True, check=True)


def test_registration_trace_follows_the_fixed_order(module_path):
    expected = (HERE / "data" / "registration_order.txt").read_text().splitlines()
    out = run_trace(module_path).stderr.splitlines()
    assert out == expected
    assert len(out) == 221


def test_other_interpreter_gets_version_mismatch(module_path, tmp_path):
    system_python = shutil.which("python3", path="/usr/bin")
    assert system_python, "system python3 expected"
    version = subprocess.run([system_python, "-c", "import sys;print(sys.version_info[:2])"],
                             capture_output=True, text=True, check=True).stdout.strip()
    assert version != "(3, 12)"
    shutil.copy(module_path, tmp_path / "tarqo.so")
    proc = subprocess.run([system_python, "-c", "import tarqo"], cwd=tmp_path, capture_output=True, text=True,
                          env={"PATH": os.environ.get("PATH", "")})
    assert proc.returncode != 0
    last = proc.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: Python version mismatch: module was compiled for Python 3.12, "
                           "but the interpreter version is incompatible: 3.")
    assert last.endswith(".")
    assert "undefined symbol" not in proc.stderr
