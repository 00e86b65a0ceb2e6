"""tarqo demo: creates and initialises an application, adds a few objects to its resolver and
prints the loaded modules and the resolver tree; then decodes raw signal values through a compu
method and makes a time-stamped system signal point."""
import sys

import tarqo
from morvadelle.tarqo.rpc.Runtime import CompuMethod_pb2

Core = tarqo.Core
Runtime = tarqo.Runtime


def print_tree(obj, resolver, depth=0):
    label = resolver.AbsoluteURITo(obj) if depth else "/"
    print(f"  {'  ' * depth}{label}  ({type(obj).__name__})")
    for child in obj.Children:
        print_tree(child, resolver, depth + 1)


def main():
    print(f"{tarqo.__doc__} {Core.Application.Version} for Python {sys.version.split()[0]}")
    namespaces = sorted(k for k, v in vars(tarqo).items() if not k.startswith("_") and type(v) is type(tarqo))
    print("Namespaces:", ", ".join(namespaces))

    app = Core.Application.New()
    app.Initialize(False)

    modules = app.ModuleManager.LoadedModules
    print("Loaded modules:", ", ".join(sorted(modules)) if modules else "none")

    # A collection that owns what it holds, found again by path and by UUID.
    vehicle = Core.ResolverOwningCollection.New()
    vehicle.Initialize(app, "Vehicle")
    app.Resolver.Root.LinkChild(vehicle)
    for name in ("Powertrain", "Chassis"):
        member = Core.ResolverOwningCollection.New()
        member.Initialize(app, name)
        vehicle.LinkChild(member)
    uuid = vehicle.URITo(True).split("@")[1]
    assert app.Resolver.Resolve("/Vehicle/Chassis").ID == "Chassis"
    assert app.Resolver.Resolve("@" + uuid) is vehicle

    print(f"Resolver tree ({app.Resolver.NumberOfRegisteredObjects} registered objects):")
    print_tree(app.Resolver.Root, app.Resolver)

    # A coolant temperature signal: raw 0..255 is -40..215 degC (physical = raw - 40).
    config = CompuMethod_pb2.CompuMethod()
    scale = config.InternalToPhysical.add()
    scale.Limits.LowerLimit.Value, scale.Limits.UpperLimit.Value = "0", "255"
    scale.Rational.Numerator.extend([-40, 1])
    scale.Rational.Denominator = 1
    coolant = Runtime.CompuMethod.New(config)
    coolant.Initialize(app, "CoolantTemperature")
    for raw in (0, 130, 255):
        print(f"Coolant raw {raw:3d} -> {coolant.InternalToPhysical(raw)} degC")
    assert coolant.PhysicalToInternal(90) == 130

    signal = Runtime.SystemSignal.New("Coolant temperature", None)
    point = signal.NewPoint(coolant.InternalToPhysical(130), 130, True,
                            Runtime.Timestamp.FromUnixTime(1767225600)).Point
    print(f"Signal point: {point.PhysicalValue} degC (raw {point.InternalValue}) at {point.Timestamp}")

    app.Free()
    return 0


if __name__ == "__main__":
    sys.exit(main())
