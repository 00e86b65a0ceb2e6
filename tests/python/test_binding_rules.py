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
