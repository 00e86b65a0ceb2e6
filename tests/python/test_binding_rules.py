import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHARED = ROOT / "src" / "python" / "Casters.h"
CONVERSION = re.compile(r"type_caster\s*<|PYBIND11_MAKE_OPAQUE|polymorphic_type_hook\s*<")


def test_conversions_live_in_the_shared_header_only():
    offenders = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix in {".h", ".hpp", ".cpp", ".cc"} and path != SHARED:
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if CONVERSION.search(line):
                    offenders.append(f"{path.relative_to(ROOT)}:{number}: {line.strip()}")
    assert not offenders, "pybind11 conversions outside src/python/Casters.h:\n" + "\n".join(offenders)


def test_every_binding_unit_includes_the_shared_header():
    missing = []
    for path in sorted((ROOT / "src" / "python").rglob("*.cpp")):
        text = path.read_text()
        if "void register_" in text and '#include "python/Casters.h"' not in text:
            missing.append(str(path.relative_to(ROOT)))
    assert not missing, "binding units without python/Casters.h: " + ", ".join(missing)


def _module_tls_size(path):
    """Size of the PT_TLS segment of an ELF64 shared object, 0 when it has none."""
    import struct

    data = path.read_bytes()
    phoff = struct.unpack_from("<Q", data, 0x20)[0]
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        p_type, _, _, _, _, _, p_memsz, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == 7:
            return p_memsz
    return 0


def test_thread_locals_fit_the_static_tls_reserve():
    # A module loaded into a running interpreter gets its thread-locals from glibc's small static
    # reserve, shared with every other library; past it, `import tarqo` fails outright with
    # "cannot allocate memory in static TLS block". Large per-thread data belongs on the heap.
    import sys

    modules = [m for entry in sys.path if entry for m in pathlib.Path(entry).glob("tarqo.cpython-*.so")]
    assert modules, "built module not found on sys.path"
    size = _module_tls_size(modules[0])
    assert size <= 1024, f"{modules[0].name} needs {size} bytes of static TLS (budget 1024)"
