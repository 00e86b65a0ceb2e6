import ctypes
import ctypes.util
import gc
import hashlib
import os
import pathlib
import random
import subprocess
import sys
import textwrap

import pytest

import tarqo

IO = tarqo.IO
Util = tarqo.IO.Util
TESTDATA = pathlib.Path(__file__).resolve().parents[3] / "shared" / "testdata"

_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


def address(buffer):
    """A capsule holding the address of a ctypes buffer, as stream reads and writes take it."""
    return _capsule_new(ctypes.addressof(buffer), None, None)


def pattern(size):
    return bytes((i * 7 + i // 251) & 0xFF for i in range(size))


@pytest.fixture
def io(app):
    return app.ModuleManager.GetModule("IO")


def write(path, data):
    path.write_bytes(data)
    return str(path)


def test_io_module_opens_streams_and_maps_files(app, io, tmp_path):
    assert app.IO is io
    assert isinstance(io, IO.Module) and isinstance(io, tarqo.Core.Module)
    data = pattern(10000)
    path = write(tmp_path / "f.bin", data)
    stream = io.OpenFileForRead(path)
    assert type(stream) is IO.FileInputStream
    assert (stream.Size, stream.AvailableBytes, stream.FilePath, stream.PositionInfo) == (10000, 10000, path, None)
    mapped = io.OpenMemoryMappedFile(path, False)
    assert type(mapped) is IO.MemoryMappedFile and mapped.Size == 10000
    view = mapped.GetView(0, mapped.Size)
    assert view.bytes() == data
    with pytest.raises(RuntimeError, match="^Attempt to map a view larger than file$"):
        mapped.GetView(0, 10001)
    with pytest.raises(RuntimeError, match="^Unable to map view of " + path):
        mapped.GetView(1, 100)
    assert len(mapped.GetView(0, 0)) == 0
    mapped.Close()
    with pytest.raises(RuntimeError, match="^File is not open$"):
        mapped.GetView(0, 1)
    del mapped
    gc.collect()
    assert view.bytes() == data, "a view keeps the mapping after the file is closed and dropped"
    assert type(io.OpenMemoryMappedFile(path, False, None)) is IO.MemoryMappedFile
    with pytest.raises(TypeError):
        io.OpenMemoryMappedFile(path, False, -1)


def test_stream_reads_writes_and_seeks_through_addresses(io, tmp_path):
    path = str(tmp_path / "rw.bin")
    out = io.OpenFileForWrite(path)
    assert type(out) is IO.FileOutputStream
    source = ctypes.create_string_buffer(b"0123456789", 10)
    assert out.Write(address(source), 10) == 10
    out.Close()
    stream = io.OpenFileForRead(path)
    target = ctypes.create_string_buffer(10)
    stream.Seek(-4, 2)
    assert stream.Position == 6
    assert stream.Read(address(target), 4) == 4 and target.raw[:4] == b"6789"
    assert stream.Read(None, 0) == 0
    with pytest.raises(ValueError):
        stream.Read(None, 1)
    for bad in [(b"0123", 4), (bytearray(4), 4), (address(target), 2**32), (address(target), -1)]:
        with pytest.raises(TypeError):
            stream.Read(*bad)
    with pytest.raises(RuntimeError, match="^Unable to read 1 bytes from " + path):
        stream.Read(address(target), 1)
    clone = stream.Clone()
    assert clone is not stream and isinstance(clone, IO.Stream)
    stream.LogReadStatisticOnClose(tarqo.Core.Logger.Level.Debug)
    stream.assign(clone).Close()
    assert stream.IsClosed and not clone.IsClosed, "assigning changes nothing and returns the stream itself"


def test_records_and_mode():
    assert isinstance(IO.InputStream.__dict__["PositionInfo"], property), "the property shadows the record class"
    record = next(c for c in IO.Stream.__base__.__subclasses__() if c.__qualname__ == "InputStream.PositionInfo")
    info = record(1, 2)
    copy = type(info)(info)
    assert (copy.LogicalOffset, copy.NativeOffset) == (1, 2)
    with pytest.raises(TypeError):
        info.LogicalOffset = -1
    assert IO.Mode(3) == IO.Mode.UpdateRead and int(IO.Mode.UpdateAppend) == 5
    assert not hasattr(IO, "Read")
    IO.OnChangeParameters(IO.OnChangeParameters())
    IO.OnChangeReturn()


def test_file_systems_of_the_module(io, tmp_path):
    os_fs = IO.Module.OSFilesystem
    assert os_fs.RelativePath("/a", "/a/b/c") == "b/c" and os_fs.RelativePath("/a/b/c", "/a") == "../.."
    assert IO.Module.OSFilesystem.GetStemOfPath(b"archive.tar.gz") == "archive.tar"
    assert os_fs.EnumerateDirectory(str(tmp_path)) == []
    with pytest.raises(RuntimeError, match="^SetNumericAttribute not implemented$"):
        os_fs.SetNumericAttribute(str(tmp_path), "k", 2**64)
    with pytest.raises(TypeError):
        os_fs.SetNumericAttribute(str(tmp_path), "k", "1")
    assert io.SetupFilesystem is None
    with pytest.raises(RuntimeError, match="^No setup filesystem to open setup:/x$"):
        Util.LoadFile(io, "setup:/x")

    temporary = io.NewTemporaryFilesystem()
    root = temporary.SystemAbsolutePath("/")
    out = temporary.OpenFileForWrite("/note.txt")
    text = ctypes.create_string_buffer(b"kept", 4)
    out.Write(address(text), 4)
    out.Close()
    assert temporary.EnumerateDirectory("/") == ["/note.txt"]
    assert Util.LoadFile(temporary, "/note.txt").bytes() == b"kept"
    assert os.path.isdir(root)
    del temporary, out
    gc.collect()
    assert not os.path.exists(root), "the directory goes with the file system"


def test_chroot_never_resolves_outside_its_root(io, tmp_path):
    (tmp_path / "root").mkdir()
    write(tmp_path / "secret", b"outside")
    write(tmp_path / "root" / "inside", b"inside")
    os.symlink(tmp_path / "secret", tmp_path / "root" / "link")
    os.symlink(tmp_path / "created", tmp_path / "root" / "dangling")
    chroot = io.NewChrootFilesystem(str(tmp_path / "root"))
    assert Util.LoadFile(chroot, "inside").bytes() == b"inside"
    for escape in ["../secret", "link", "/../secret"]:
        with pytest.raises(RuntimeError):
            chroot.OpenFileForRead(escape)
    with pytest.raises(RuntimeError):
        chroot.OpenFileForWrite("dangling")
    assert not (tmp_path / "created").exists()


def sums():
    if not (TESTDATA / "SHA256SUMS").exists():
        pytest.skip("no shared test data beside the repository")
    for line in (TESTDATA / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split(maxsplit=1)
        yield digest, str(TESTDATA / name)


def test_load_file_matches_the_recorded_digests(io):
    checked = 0
    for digest, path in sums():
        progress = tarqo.Core.Task_85a6305015(lambda t: 0)
        mapped = Util.LoadFile(io, path)
        read = Util.LoadFile(IO.Module.OSFilesystem, path, progress, True)
        assert hashlib.sha256(mapped.bytes()).hexdigest() == digest, path
        assert hashlib.sha256(read.bytes()).hexdigest() == digest, path
        assert progress.Progress == 1.0
        checked += 1
    assert checked > 100


def test_bytes_from_input_stream_reports_progress_per_chunk(io, tmp_path):
    path = write(tmp_path / "f", pattern(10000))
    task = tarqo.Core.Task_85a6305015(lambda t: 0)
    task.Progress = 0.5
    progress = []
    task.OnChange.Add(lambda t: progress.append(t.Progress))
    view = Util.BytesFromInputStream(io.OpenFileForRead(path), 10000, task)
    assert view.bytes() == pattern(10000)
    # The final 1.0 is set twice; the second changes nothing and announces nothing.
    assert progress == pytest.approx([0.0, 1 - 5904 / 10000, 1 - 1808 / 10000, 1.0], abs=1e-6)

    stream = io.OpenFileForRead(path)
    assert Util.BytesFromInputStream(stream, 7, 5000) is None, "read through one byte and dropped"
    assert stream.Position == 5000
    assert Util.AllBytesFromInputStream(stream).bytes() == pattern(10000)[5000:]
    assert len(Util.AllBytesFromInputStream(stream)) == 0
    with pytest.raises(TypeError):
        Util.BytesFromInputStream(stream, 256, 5)
    with pytest.raises(TypeError):
        Util.BytesFromInputStream(None, 1)
    with pytest.raises(RuntimeError, match="^Unable to read 4096 bytes from " + path):
        Util.BytesFromInputStream(stream, 4096)


def test_copy_between_file_systems(io, tmp_path):
    src = write(tmp_path / "src", pattern(3 << 20))
    os_fs = IO.Module.OSFilesystem
    Util.CopyFileFromFilesystems(os_fs, src, os_fs, str(tmp_path / "dst"))
    assert (tmp_path / "dst").read_bytes() == pattern(3 << 20)
    with pytest.raises(RuntimeError):
        Util.CopyFileFromFilesystems(os_fs, str(tmp_path / "missing"), os_fs, str(tmp_path / "never"))
    assert not (tmp_path / "never").exists()
    with pytest.raises(RuntimeError, match="onto itself"):
        Util.CopyFileFromFilesystems(os_fs, src, os_fs, src)
    assert (tmp_path / "src").stat().st_size == 3 << 20


def lines(reader):
    out = []
    while reader.ReadNextLineIfAvailable():
        out.append(reader.LastReadLine)
    return out


def test_text_reader(io, tmp_path):
    reader = IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "crlf", b"a\r\nb")))
    assert reader.LastReadLine == ""
    assert lines(reader) == ["a", "b"] and not reader.ReadNextLineIfAvailable()
    assert lines(IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "cr", b"a\rb\n")))) == ["a\rb"]
    assert lines(IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "empty", b"")))) == []

    text = "Zeile eins\r\nzwei: äöü €\n\nvier 😀\n"
    utf8 = IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "u8", text.encode())))
    utf16 = IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "u16", text.encode("utf-16"))))
    assert lines(utf16) == lines(utf8) == ["Zeile eins", "zwei: äöü €", "", "vier 😀"]
    given = IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "be", text.encode("utf-32-be"))),
                              IO.TextReader.Encoding.UTF32_BIG_ENDIAN)
    assert lines(given)[-1] == "vier 😀"
    assert IO.TextReader.Encoding(2) == IO.TextReader.Encoding.UTF16_BIG_ENDIAN
    assert int(IO.TextReader.Encoding.UTF32_BIG_ENDIAN) == 4
    with pytest.raises(TypeError):
        IO.TextReader.New(io.OpenFileForRead(str(tmp_path / "be")), 4)
    with pytest.raises(TypeError):
        IO.TextReader.New(None)


def test_text_reader_reports_undecodable_lines_and_goes_on(io):
    path = TESTDATA / "dbc" / "cantools__cp1252.dbc"
    if not path.exists():
        pytest.skip("no shared test data beside the repository")
    expected = path.read_bytes().split(b"\n")
    reader = IO.TextReader.New(io.OpenFileForRead(str(path)))
    failures = []
    for number, raw in enumerate(expected[:-1] if expected[-1] == b"" else expected):
        assert reader.ReadNextLineIfAvailable()
        try:
            assert reader.LastReadLine == raw.rstrip(b"\r").decode()
        except UnicodeDecodeError:
            with pytest.raises(UnicodeDecodeError):
                raw.decode()
            failures.append(number)
    assert failures == [40]
    assert not reader.ReadNextLineIfAvailable()


def test_bad_input_ends_cleanly_or_raises(io, tmp_path):
    with pytest.raises(RuntimeError):
        io.OpenFileForRead(str(tmp_path))
    odd = IO.TextReader.New(io.OpenFileForRead(write(tmp_path / "odd", "\ufeffhi\nx".encode("utf-16-le")[:-1])))
    assert lines(odd) == ["hi"]
    stream = io.OpenFileForRead(write(tmp_path / "two", b"one\ntwo\n"))
    reader = IO.TextReader.New(stream)
    assert reader.ReadNextLineIfAvailable() and reader.LastReadLine == "one"
    stream.Close()
    assert not reader.ReadNextLineIfAvailable()
    assert reader.LastReadLine == "one"


def test_substream_and_zstandard_classes_are_only_handed_out():
    for cls in (IO.SeekableInputSubstream, IO.SeekableOutputSubstream):
        with pytest.raises(TypeError):
            cls(None)
    with pytest.raises(TypeError):
        IO.SeekableInputSubstream(IO.Module.OSFilesystem)
    with pytest.raises(TypeError, match="ZstdOutputStream: No constructor defined!$"):
        IO.ZstdOutputStream()
    zstd = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
    zstd.ZSTD_CStreamInSize.restype = zstd.ZSTD_CStreamOutSize.restype = ctypes.c_size_t
    assert IO.ZstdOutputStream.InputBufferSize() == zstd.ZSTD_CStreamInSize()
    assert IO.ZstdOutputStream.OutputBufferSize() == zstd.ZSTD_CStreamOutSize()
    assert IO.FileInputStream in IO.SeekableInputSubstream.__bases__
    assert IO.MemoryInputOutputStream.__bases__ == (IO.SeekableInputStream, IO.SeekableOutputStream)


ZIP_SCRIPT = textwrap.dedent("""
    import hashlib, json, sys, zipfile
    import tarqo
    IO = tarqo.IO
    IO.Module.SetBuiltInFilesystemRootOverride(sys.argv[1])
    IO.Module.SetUserFilesystemRootOverride(sys.argv[2])
    app = tarqo.Core.Application.New()
    app.Initialize(False)
    io = app.ModuleManager.GetModule("IO")
    fs = IO.Module.BuiltInFilesystem
    out = {"os": IO.Module.BuiltInFilesystemIsOSFilesystem, "root": IO.Module.BuiltInFilesystemRoot}
    try:
        with zipfile.ZipFile("Filesystem.zip") as z:
            names = z.namelist()
    except Exception:
        names = ["docs/", "docs/deep/", "docs/deep/big.bin", "empty.txt", "top.txt", "missing.txt"]
    out["listing"] = {d: sorted(fs.EnumerateDirectory(d)) for d in ["", "docs", "docs/deep"]}
    out["exists"] = {n: [fs.FileExists(n), fs.DirectoryExists(n)] for n in names + ["nothing", "docs/dee"]}
    out["loaded"], out["streamed"], out["errors"] = {}, {}, {}
    for n in names:
        if n.endswith("/"):
            continue
        try:
            out["loaded"][n] = hashlib.sha256(IO.Util.LoadFile(io, "builtin:/" + n).bytes()).hexdigest()
            out["streamed"][n] = hashlib.sha256(IO.Util.AllBytesFromInputStream(fs.OpenFileForRead(n)).bytes()).hexdigest()
        except RuntimeError as e:
            out["errors"][n] = str(e)
    try:
        fs.SystemAbsolutePath("top.txt")
    except RuntimeError as e:
        out["system"] = str(e)
    out["user"] = IO.Util.LoadFile(io, "user:/u.txt").bytes().decode()
    app.Free()
    print(json.dumps(out))
""")


def run_zip(tmp_path, archive_bytes):
    (tmp_path / "Filesystem.zip").write_bytes(archive_bytes)
    (tmp_path / "user").mkdir()
    (tmp_path / "user" / "u.txt").write_text("user file")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.pop("TARQO_FS_ROOT", None)
    done = subprocess.run([sys.executable, "-c", ZIP_SCRIPT, "Filesystem.zip", str(tmp_path / "user")],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    import json
    return json.loads(done.stdout.strip().splitlines()[-1])


def make_zip(path):
    import zipfile
    with zipfile.ZipFile(path, "w") as z:
        z.mkdir("docs")
        z.mkdir("docs/deep")
        z.writestr("docs/deep/big.bin", random.Random(1).randbytes(3 << 20), compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("empty.txt", b"", compress_type=zipfile.ZIP_STORED)
        z.writestr("top.txt", b"top level", compress_type=zipfile.ZIP_STORED)
    return path.read_bytes()


def test_zip_file_system_end_to_end(tmp_path):
    import zipfile
    archive = make_zip(tmp_path / "source.zip")
    out = run_zip(tmp_path, archive)
    assert out["os"] is False
    assert out["root"] == str(tmp_path / "Filesystem.zip"), "the given archive, made absolute"
    with zipfile.ZipFile(tmp_path / "source.zip") as z:
        names = z.namelist()
        expected = {n: hashlib.sha256(z.read(n)).hexdigest() for n in names if not n.endswith("/")}
        root = zipfile.Path(z)
        for name, (is_file, is_dir) in out["exists"].items():
            entry = root.joinpath(name)
            assert [is_file, is_dir] == [entry.is_file(), entry.is_dir()], name
        for directory, listing in out["listing"].items():
            node = root.joinpath(directory) if directory else root
            assert listing == sorted(p.at for p in node.iterdir()), directory
    assert out["loaded"] == expected and out["streamed"] == expected and out["errors"] == {}
    assert out["system"] == "ZIP filesystems have no system canonical path"
    assert out["user"] == "user file"


@pytest.mark.parametrize("damage", ["garbage", "truncated", "corrupted"])
def test_damaged_zip_raises_or_reads_as_empty(tmp_path, damage):
    archive = bytearray(make_zip(tmp_path / "source.zip"))
    if damage == "garbage":
        archive = bytearray(os.urandom(4096))
    elif damage == "truncated":
        archive = archive[:len(archive) // 2]
    else:
        start = archive.find(b"docs/deep/big.bin") + 100
        archive[start:start + 4096] = bytes(4096)
    out = run_zip(tmp_path, bytes(archive))
    assert out["os"] is False
    for name, error in out["errors"].items():
        assert error, name
    if damage == "corrupted":
        assert "docs/deep/big.bin" in out["errors"]
        assert out["loaded"]["top.txt"] == hashlib.sha256(b"top level").hexdigest()
    else:
        assert out["listing"][""] == [] and not out["loaded"]
