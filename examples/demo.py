"""tarqo demo: imports the module and prints its namespace tree."""
import sys

import tarqo


def walk(module, depth=0):
    public = sorted(k for k, v in vars(module).items() if not k.startswith("_") and type(v) is type(module))
    for name in public:
        child = getattr(module, name)
        members = [k for k, v in vars(child).items() if not k.startswith("_") and type(v) is not type(module)]
        suffix = f"  ({len(members)} names)" if members else ""
        print("  " * depth + name + suffix)
        walk(child, depth + 1)


def main():
    print(f"{tarqo.__doc__} for Python {sys.version.split()[0]}")
    walk(tarqo)
    return 0


if __name__ == "__main__":
    sys.exit(main())
