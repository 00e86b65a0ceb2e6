"""The RPC module from Python, with the system Python's gRPC as the client in a process of its own."""
import os
import pathlib
import socket
import subprocess

import pytest

import tarqo

Core, RPC = tarqo.Core, tarqo.RPC
CLIENT = pathlib.Path(__file__).resolve().parents[1] / "cpp" / "support" / "rpc_client.py"


@pytest.fixture
def port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def served(app, port):
    """An application with two opaque objects, its Core services started on loopback."""
    opaque = Core.ResolverOpaque.New("v0")
    opaque.Initialize(app, "Opaque")
    app.Resolver.Root.LinkChild(opaque)
    other = Core.ResolverOpaque.New("x")
    other.Initialize(app, "Other")
    app.Resolver.Root.LinkChild(other)
    yield app, opaque
    app.RPC.Stop()


def client(build_dir, port, *args, cert=None, token=None):
    options = (["--cert", cert] if cert else []) + (["--token", token] if token is not None else [])
    command = ["/usr/bin/python3", "-u", str(CLIENT), "127.0.0.1:%d" % port, *options, *args]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env={"PYTHONPATH": str(build_dir / "python"), "PATH": os.environ.get("PATH", "")})


def lines(process):
    out, _ = process.communicate(timeout=30)
    return out.splitlines()


def test_classes_and_docstrings():
    assert issubclass(RPC.Module, Core.Module) and issubclass(RPC.Service, Core.Object)
    with pytest.raises(TypeError):
        RPC.Service()
    assert callable(RPC.Service.Shutdown)
    assert RPC.Module.Stop.__doc__.endswith("\n\nStop the RPC server\n")
    doc = RPC.Module.StartSecure.__doc__
    assert "StartSecure(self: tarqo.RPC.Module, listenSpec: str, privateKeyPem: str, fullCertChainPem: str, " \
           "secretToken: str)" in doc
    assert "Start the RPC server in secure mode with all services that have been\n added up to the point of the " \
           "call.\n\n :Parameter listenSpec: iface:port specification to listen for incoming connections" in doc
    assert ":Parameter secretToken: a secret token that must every client must provide. sent as " \
           "x-morvadelle-tarqo-token auth metadata" in doc


def test_core_services_reach_the_application_objects(served, port, build_dir):
    app, opaque = served
    rpc = app.RPC
    assert isinstance(rpc, RPC.Module)
    with pytest.raises(RuntimeError, match="^Refusing to start the insecure RPC server on 0.0.0.0:"):
        rpc.Start("0.0.0.0:%d" % port)
    rpc.Start(listenSpec="127.0.0.1:%d" % port)
    assert lines(client(build_dir, port, "resolve-many", "Opaque", "Nope", "Other")) == [
        "code=OK", "object=Opaque", "exception=No objects were found which match Nope", "object=Other"]

    watch = client(build_dir, port, "watch-configuration", "Opaque", "2")
    assert watch.stdout.readline().startswith("value=v0 hash=")
    opaque.assign("v1")
    assert watch.stdout.readline().startswith("value=v1 hash=")
    assert watch.stdout.readline() == "done\n"
    assert watch.wait(timeout=30) == 0


def test_secure_start_reads_the_files_through_the_io_module(served, port, build_dir, tmp_path):
    app, _ = served
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    rpc = app.RPC
    spec = "127.0.0.1:%d" % port
    # No setup is loaded, so "setup:/" names no file system.
    with pytest.raises(Exception, match="setup"):
        rpc.StartSecure(spec, "setup:/key.pem", str(cert), "token")
    with pytest.raises(ValueError):
        rpc.StartSecure(spec, str(key), str(cert), "")
    rpc.StartSecure(spec, privateKeyPem=str(key), fullCertChainPem=str(cert), secretToken="token")
    assert lines(client(build_dir, port, "resolve", "Opaque", cert=str(cert), token="Token")) == [
        "code=UNAUTHENTICATED details=Invalid Token"]
    assert lines(client(build_dir, port, "resolve", "Opaque", cert=str(cert), token="token")) == [
        "code=OK", "id=Opaque uri=Opaque"]
    # Unloading the module stops the server.
    rpc.Unload(app)
    assert lines(client(build_dir, port, "query", "Opaque", cert=str(cert), token="token"))[0].startswith(
        "code=UNAVAILABLE")
    # And it serves again after a new start.
    rpc.Start(spec)
    assert lines(client(build_dir, port, "query", "Opaque")) == ["code=OK count=1"]
