import gc
import os
import pathlib
import subprocess
import sys

import pytest

import tarqo

Core = tarqo.Core

MODULES = ["Scripting", "AUTOSAR", "Communication", "Diagnostics", "Dissector", "Vaskor", "Frames", "IO",
           "MonitorView", "RPC", "Runtime", "TCPIP", "Tolvanmark", "Exporter", "SOMEIP"]


def test_new_application_is_empty_and_independent():
    a, b = Core.Application.New(), Core.Application.New()
    assert a is not b
    for app in (a, b):
        assert app.ModuleManager is None and app.Resolver is None and app.Tasks is None
        assert app.Statistics is None and app.LoadRequested is None
        assert app.SetupName == "" and app.GetSetupPath() == ""
        assert all(getattr(app, name) is None for name in MODULES)
    a.RequestLoad("")
    assert a.LoadRequested == "" and b.LoadRequested is None
    a.RequestLoad("x.tqs")
    assert a.LoadRequested == "x.tqs"


def test_services_after_initialize(app):
    assert isinstance(app.ModuleManager, Core.ModuleManager) and isinstance(app.ModuleManager, Core.Object)
    assert isinstance(app.Tasks, Core.Tasks) and isinstance(app.Statistics, Core.Statistics)
    assert type(app.Resolver) is Core.Resolver and app.Resolver.Root is not None
    assert app.Resolver is app.Resolver and app.Statistics.ID == "Statistics"
    assert app.Resolver.Resolve("Statistics") is app.Statistics and not app.Statistics.Enabled
    assert app.PreferredLanguages == ["en"]


def test_module_properties_show_loaded_modules_only(app):
    manager = app.ModuleManager
    names = list(k for k in vars(Core.Application) if k in MODULES)
    assert names == MODULES
    for name in MODULES:
        assert getattr(Core.Application, name).__doc__ == name + " module instance"
        assert getattr(app, name) is manager.GetModuleIfLoaded(name)
    # Reading a property never loads the module.
    assert app.Exporter is None and "Exporter" not in manager.LoadedModules


def test_services_stay_safe_after_free():
    app = Core.Application.New()
    app.Initialize(False)
    freed = []
    app.OnFree.Add(lambda: freed.append(True))
    resolver, manager, tasks, statistics = app.Resolver, app.ModuleManager, app.Tasks, app.Statistics
    root = resolver.Root
    timer = statistics.GetTimer("kept")
    app.Free()
    assert freed == [True]
    assert app.ModuleManager is None and app.Resolver is None and app.Tasks is None
    assert all(getattr(app, name) is None for name in MODULES)
    # What Python still holds keeps working, or refuses clearly.
    assert resolver.Root is root and resolver.Resolve("Statistics") is statistics
    assert manager.GetModule("IO") is None and manager.LoadedModules == []
    task = tasks.StartTask(lambda task: 7)
    task.Join()
    assert task.Successful
    with pytest.raises(RuntimeError, match="^The application has no resolver$"):
        statistics.GetTimer("new")
    assert timer.Stats.Count == 0
    del app
    gc.collect()
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        statistics.GetTimer("new")
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        timer.Stats
    assert manager.GetModule("IO") is None  # the application is gone: nothing is created
    with pytest.raises(RuntimeError, match="^No objects were found which match nothing$"):
        resolver.Resolve("nothing")


def test_owning_collection_found_under_the_root(app):
    resolver = app.Resolver
    owner = Core.ResolverOwningCollection.New()
    owner.Initialize(app, "Owner")
    resolver.Root.LinkChild(owner)
    child = Core.ResolverCollection.New()
    child.Initialize(app, "Child")
    owner.LinkChild(child)
    uuid = owner.URITo(True).split("@")[1]
    for uri in ("/Owner", "Owner", "@" + uuid):
        assert resolver.Resolve(uri) is owner, uri
    assert type(resolver.Resolve("Owner")) is Core.ResolverOwningCollection
    del child
    gc.collect()
    found = resolver.Resolve("/Owner/Child")
    assert type(found) is Core.ResolverCollection and found.ID == "Child"


def test_callbacks_and_languages(app):
    changes = []
    app.OnSetupNameChanged.Add(lambda: changes.append("name"))
    assert str(app.OnSetupPathChanged) == "Callback, 1 registered"  # one callback under two names
    app.PreferredLanguages = ("de", "EN")
    assert app.PreferredLanguages == ["de", "EN"]
    with pytest.raises(TypeError):
        app.PreferredLanguages = "de"
    callback = app.OnFree
    del app
    gc.collect()
    assert str(callback) == "Callback, 0 registered"  # keeps its application alive


def test_initialize_overloads_and_refused_calls():
    app = Core.Application.New()
    app.Initialize(loadAllModules=True, setupPath="")
    assert app.ModuleManager is not None and app.SetupName == ""
    app.Reset()
    assert app.Resolver.Resolve("Statistics") is app.Statistics
    with pytest.raises(TypeError):
        app.Initialize("yes please")
    app.Free()
    for cls in (Core.Module, Core.ModuleManager, Core.ScheduledTaskBase, Core.Statistics, Core.Timer):
        with pytest.raises(TypeError, match=cls.__qualname__ + ": No constructor defined!$"):
            cls()
    assert Core.Module.Unload.__doc__.startswith("Unload(self: tarqo.Core.Module, : ")


def test_demo_builds_an_application():
    demo = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.py"
    # Time stamps print in local time: the expected text is UTC's.
    ran = subprocess.run([sys.executable, str(demo)], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "TZ": "UTC"})
    assert ran.returncode == 0, ran.stderr
    assert "Loaded modules: " in ran.stdout
    assert "/Vehicle/Powertrain  (ResolverOwningCollection)" in ran.stdout
    assert "Coolant raw 255 -> 215 degC" in ran.stdout
    assert "Signal point: 90 degC (raw 130) at 2026/01/01 00:00:00:000000" in ran.stdout
