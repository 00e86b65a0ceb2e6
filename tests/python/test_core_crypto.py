import datetime
import hashlib
import hmac
import os
import pathlib
import random
import shutil
import subprocess
import sys

import pytest

import tarqo

Core = tarqo.Core
C = Core.Crypto
X = C.x509Certificate
BytesView = Core.BytesView
H = C.HashFunctions
P = C.PKCSEncodings
TESTDATA = pathlib.Path(__file__).resolve().parents[3] / "shared" / "testdata"
HASHES = [(H.SHA1, "sha1"), (H.SHA256, "sha256"), (H.MD5, "md5")]

needs_openssl = pytest.mark.skipif(shutil.which("openssl") is None, reason="the openssl command is not installed")


def openssl(cwd, *args, data=None):
    return subprocess.run(["openssl", *args], cwd=cwd, input=data, capture_output=True, check=True).stdout


def test_help_texts():
    assert "Hash(input: tarqo.Core.BytesView, hash: tarqo.Core.Crypto.HashFunctions)" in C.Hash.__doc__
    assert "HMAC(secretKey: tarqo.Core.BytesView, input: tarqo.Core.BytesView, hash:" in C.HMAC.__doc__
    assert "SignRSA(pem: str, pemPassword: Optional[str], message: tarqo.Core.BytesView, hash:" in C.SignRSA.__doc__
    assert "padding: tarqo.Core.Crypto.PKCSEncodings)" in C.SignRSA.__doc__
    assert "IsValid(clientCertificatePath: str, caCertificatePath: str, verificationInfo: str)" in X.IsValid.__doc__


def test_digests_of_views_and_streams_over_the_test_data(app):
    io = app.ModuleManager.GetModule("IO")
    sums = {}
    for line in (TESTDATA / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split(None, 1)
        sums[(TESTDATA / name).resolve()] = digest
    files = sorted(p for p in TESTDATA.rglob("*") if p.is_file())
    assert files
    checked = 0
    for path in files:
        data = path.read_bytes()
        for member, name in HASHES:
            expected = hashlib.new(name, data).digest()
            assert C.Hash(BytesView(data), member).bytes() == expected, path
            stream = io.OpenFileForRead(str(path))
            assert C.Hash(stream, len(data), member).bytes() == expected, path
        if path.resolve() in sums:
            assert C.Hash(BytesView(data), H.SHA256).bytes().hex() == sums[path.resolve()]
            checked += 1
    assert checked > 0


def test_stream_digest_reads_exactly_size_bytes(app, tmp_path):
    io = app.ModuleManager.GetModule("IO")
    path = tmp_path / "data"
    data = bytes(random.Random(3).randrange(256) for _ in range(5000))
    path.write_bytes(data)
    stream = io.OpenFileForRead(str(path))
    assert C.Hash(stream, 100, H.SHA256).bytes() == hashlib.sha256(data[:100]).digest()
    assert C.Hash(stream, 0, H.SHA256).bytes() == hashlib.sha256(b"").digest()
    assert C.Hash(stream, 4900, H.MD5).bytes() == hashlib.md5(data[100:]).digest()
    with pytest.raises(RuntimeError, match="^Error reading in hash$"):
        C.Hash(io.OpenFileForRead(str(path)), 5001, H.SHA1)
    with pytest.raises(TypeError):
        C.Hash(None, 1, H.SHA1)
    with pytest.raises(TypeError):
        C.Hash(b"abc", H.SHA1)


def test_hmac_against_python():
    rng = random.Random(9)
    for size in (0, 1, 64, 65, 200):
        key = bytes(rng.randrange(256) for _ in range(size))
        message = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))
        for member, name in HASHES:
            assert C.HMAC(BytesView(key), BytesView(message), member).bytes() == hmac.new(key, message, name).digest()


def test_unknown_digest_choice():
    odd = H(5)
    view = BytesView(b"x")
    with pytest.raises(RuntimeError, match="^Unknown hash function$"):
        C.Hash(view, odd)
    with pytest.raises(RuntimeError, match="^HMAC error$"):
        C.HMAC(view, view, odd)
    with pytest.raises(TypeError):
        C.Hash(view, 1)


def test_random_bytes():
    assert len(C.RandomBytes(0)) == 0 and len(C.RandomBytes(1024)) == 1024
    assert C.RandomBytes(32).bytes() != C.RandomBytes(32).bytes()
    with pytest.raises(RuntimeError, match="^Error generating random bytes$"):
        C.RandomBytes(1025)
    with pytest.raises(TypeError):
        C.RandomBytes(-1)


@needs_openssl
@pytest.mark.parametrize("bits", [128, 192, 256])
def test_aes_cbc_against_openssl(tmp_path, bits):
    rng = random.Random(bits)
    key = bytearray(rng.randrange(256) for _ in range(bits // 8))
    iv = [rng.randrange(256) for _ in range(16)]
    message = bytes(rng.randrange(256) for _ in range(64))
    expected = openssl(tmp_path, "enc", f"-aes-{bits}-cbc", "-nopad", "-K", key.hex(), "-iv", bytes(iv).hex(),
                       data=message)
    key_before, iv_before = bytearray(key), list(iv)
    out = BytesView(bytes(80))
    C.AESEncryptCBC(key, iv, BytesView(message), out)
    assert out.bytes()[:64] == expected and out.bytes()[64:] == bytes(16)
    assert key == key_before and iv == iv_before
    back = BytesView(bytes(64))
    C.AESDecryptCBC(list(key), tuple(iv), BytesView(expected), back)
    assert back.bytes() == message


def test_aes_limits_are_checked_first(app, tmp_path):
    key, iv, block = [0] * 16, [0] * 16, BytesView(bytes(16))
    for call, text in [
        (lambda: C.AESEncryptCBC([0] * 15, iv, block, BytesView(bytes(16))), "16, 24 or 32"),
        (lambda: C.AESEncryptCBC(key, [0] * 15, block, BytesView(bytes(16))), "at least 16"),
        (lambda: C.AESEncryptCBC(key, iv, BytesView(bytes(15)), BytesView(bytes(16))), "multiple of 16"),
        (lambda: C.AESDecryptCBC(key, iv, block, BytesView(bytes(15))), "at least as long"),
    ]:
        with pytest.raises(ValueError, match=text):
            call()
    with pytest.raises(TypeError):
        C.AESEncryptCBC(bytes(16), iv, block, BytesView(bytes(16)))
    path = tmp_path / "mapped"
    path.write_bytes(bytes(32))
    mapped = app.ModuleManager.GetModule("IO").OpenMemoryMappedFile(str(path), False)
    with pytest.raises(ValueError, match="own its bytes"):
        C.AESEncryptCBC(key, iv, block, mapped.GetView(0, 32))
    assert path.read_bytes() == bytes(32)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    if shutil.which("openssl") is None:
        pytest.skip("the openssl command is not installed")
    d = tmp_path_factory.mktemp("pki")
    (d / "issued").mkdir()
    (d / "index.txt").write_text("")
    (d / "serial").write_text("1000\n")
    (d / "ca.cnf").write_text(
        f"[ ca ]\ndefault_ca = test\n[ test ]\ndir = {d}\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/issued\n"
        "serial = $dir/serial\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
        "[ anything ]\ncountryName = optional\norganizationName = optional\ncommonName = optional\n")
    for key in ("ca", "other", "leaf"):
        openssl(d, "genrsa", "-out", f"{key}.key", "2048")
    for name, cn in (("ca", "TestCA"), ("other", "OtherCA")):
        openssl(d, "req", "-x509", "-new", "-key", f"{name}.key", "-subj", f"/CN={cn}", "-days", "3650", "-sha256",
                "-out", f"{name}.crt", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def issue(name, subject, *validity, ca="ca"):
        openssl(d, "req", "-new", "-key", "leaf.key", "-subj", subject, "-out", f"{name}.csr")
        openssl(d, "ca", "-batch", "-config", "ca.cnf", "-cert", f"{ca}.crt", "-keyfile", f"{ca}.key", "-preserveDN",
                "-notext", "-in", f"{name}.csr", "-out", f"{name}.crt", *validity)

    issue("good", "/O=Org/CN=Doe, John", "-days", "365")
    issue("dated", "/CN=host/O=Org", "-startdate", "20240101000000Z", "-enddate", "20340615123456Z")
    issue("expired", "/CN=old", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z")
    issue("foreign", "/CN=foreign", "-days", "365", ca="other")
    openssl(d, "req", "-x509", "-new", "-key", "leaf.key", "-subj", "/CN=self", "-days", "30", "-sha256",
            "-out", "self.crt")
    openssl(d, "x509", "-in", "good.crt", "-outform", "DER", "-out", "good.der")
    openssl(d, "pkey", "-in", "leaf.key", "-out", "leaf.pem")
    openssl(d, "rsa", "-in", "leaf.key", "-traditional", "-aes128", "-passout", "pass:secret", "-out", "leaf-encrypted.pem")
    openssl(d, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ec.pem")
    return d


def openssl_time(pki, name, which):
    text = openssl(pki, "x509", "-in", name, "-noout", f"-{which}").decode().split("=", 1)[1].strip()
    utc = datetime.datetime.strptime(text, "%b %d %H:%M:%S %Y GMT").replace(tzinfo=datetime.timezone.utc)
    return utc.astimezone().replace(tzinfo=None)


def test_certificate_dates_and_names(pki):
    for name in ("good.crt", "dated.crt", "good.der", "expired.crt"):
        path = str(pki / name)
        reference = "good.crt" if name == "good.der" else name
        assert X.StartDate(path) == openssl_time(pki, reference, "startdate")
        assert X.ExpirationDate(path) == openssl_time(pki, reference, "enddate")
    assert X.StartDate(str(pki / "dated.crt")).microsecond == 0
    assert X.CommonName(str(pki / "good.crt")) == "Doe\\, John"
    assert X.CommonName(str(pki / "dated.crt")) == "host"
    assert X.CommonName(str(pki / "ca.crt")) == "TestCA"
    assert X.CommonName(str(pki / "good.crt").encode()) == "Doe\\, John"


def test_certificate_dates_are_local_time(pki):
    script = (
        "import sys, tarqo; X = tarqo.Core.Crypto.x509Certificate; "
        "print(X.StartDate(sys.argv[1]).isoformat(), X.ExpirationDate(sys.argv[1]).isoformat())"
    )
    env = dict(os.environ, TZ="Asia/Kolkata")
    out = subprocess.run([sys.executable, "-c", script, str(pki / "dated.crt")], env=env, capture_output=True,
                         text=True, check=True).stdout.split()
    assert out == ["2024-01-01T05:30:00", "2034-06-15T18:04:56"]


def verify_with_openssl(pki, name):
    done = subprocess.run(["openssl", "verify", "-CAfile", "ca.crt", name], cwd=pki, capture_output=True)
    return done.returncode == 0


@pytest.mark.parametrize("name, valid", [("good.crt", True), ("expired.crt", False), ("foreign.crt", False),
                                         ("self.crt", False), ("good.der", True)])
def test_chain_validity_agrees_with_openssl(pki, name, valid):
    assert X.IsValid(str(pki / name), str(pki / "ca.crt"), "") is valid
    if not name.endswith(".der"):
        assert verify_with_openssl(pki, name) is valid


def test_certificate_errors(pki, tmp_path):
    with pytest.raises(RuntimeError, match="^Failed to check validity of certificate - CA certificate given is empty$"):
        X.IsValid(str(pki / "good.crt"), "", "")
    for f in (X.StartDate, X.ExpirationDate, X.CommonName):
        with pytest.raises(RuntimeError, match="^Failed to get expiration date of certificate - certificate given is empty$"):
            f("")
        with pytest.raises(TypeError):
            f(None)
    with pytest.raises(RuntimeError, match="^Failed to load certificate - "):
        X.IsValid(str(tmp_path / "missing"), "", "")
    with pytest.raises(RuntimeError, match="^Failed to load CA certificate - "):
        X.IsValid(str(pki / "good.crt"), str(tmp_path / "missing"), "")
    good_pem, good_der = (pki / "good.crt").read_bytes(), (pki / "good.der").read_bytes()
    rng = random.Random(11)
    damaged = [good_pem[: len(good_pem) // 2], good_der[:100], b"", b"-----BEGIN CERTIFICATE-----\n!!\n",
               bytes(rng.randrange(256) for _ in range(700))]
    for n, content in enumerate(damaged):
        path = tmp_path / f"bad{n}"
        path.write_bytes(content)
        for f in (X.StartDate, X.CommonName):
            with pytest.raises(RuntimeError, match="^Failed to load certificate - ") as caught:
                f(str(path))
            assert len(str(caught.value)) - len("Failed to load certificate - ") <= 99


def test_rsa_signatures_against_openssl(pki, tmp_path):
    pem = (pki / "leaf.pem").read_text()
    message = b"the message to sign"
    (tmp_path / "message").write_bytes(message)
    signature = C.SignRSA(pem, None, BytesView(message), H.SHA256, P.PKCS1_V15)
    assert len(signature) == 256
    assert signature.bytes() == openssl(pki, "dgst", "-sha256", "-sign", "leaf.pem", str(tmp_path / "message"))
    assert C.SignRSA(pem, None, BytesView(message), H.SHA256, P.PKCS1_V15).bytes() == signature.bytes()
    (tmp_path / "v15.sig").write_bytes(signature.bytes())
    openssl(pki, "pkey", "-in", "leaf.pem", "-pubout", "-out", str(tmp_path / "leaf.pub"))
    openssl(pki, "dgst", "-sha256", "-verify", str(tmp_path / "leaf.pub"), "-signature", str(tmp_path / "v15.sig"),
            str(tmp_path / "message"))
    pss = C.SignRSA(pem, None, BytesView(message), H.SHA256, P.PKCS1_V21)
    assert pss.bytes() != C.SignRSA(pem, None, BytesView(message), H.SHA256, P.PKCS1_V21).bytes()
    (tmp_path / "pss.sig").write_bytes(pss.bytes())
    openssl(pki, "dgst", "-sha256", "-verify", str(tmp_path / "leaf.pub"), "-sigopt", "rsa_padding_mode:pss",
            "-signature", str(tmp_path / "pss.sig"), str(tmp_path / "message"))

    theirs = openssl(pki, "dgst", "-sha256", "-sign", "leaf.pem", str(tmp_path / "message"))
    theirs_pss = openssl(pki, "dgst", "-sha256", "-sign", "leaf.pem", "-sigopt", "rsa_padding_mode:pss",
                         str(tmp_path / "message"))
    assert C.VerifyRSA(pem, None, BytesView(message), BytesView(theirs), H.SHA256, P.PKCS1_V15)
    assert C.VerifyRSA(pem, None, BytesView(message), BytesView(theirs_pss), H.SHA256, P.PKCS1_V21)
    assert not C.VerifyRSA(pem, None, BytesView(message), BytesView(theirs), H.SHA256, P.PKCS1_V21)
    changed = bytearray(theirs)
    changed[17] ^= 1
    assert not C.VerifyRSA(pem, None, BytesView(message), BytesView(bytes(changed)), H.SHA256, P.PKCS1_V15)
    assert not C.VerifyRSA(pem, None, BytesView(message + b"!"), BytesView(theirs), H.SHA256, P.PKCS1_V15)
    encrypted = (pki / "leaf-encrypted.pem").read_text()
    assert C.SignRSA(encrypted, "secret", BytesView(message), H.SHA256, P.PKCS1_V15).bytes() == signature.bytes()


def test_rsa_errors_never_show_the_key(pki):
    message = BytesView(b"m")
    encrypted = (pki / "leaf-encrypted.pem").read_text()
    pem = (pki / "leaf.pem").read_text()
    cases = [
        ((encrypted, "wrong"), "^Error processing PEM$"),
        ((encrypted, None), "^Error processing PEM$"),
        (("not a key", None), "^Error processing PEM$"),
        (((pki / "ec.pem").read_text(), None), "^Not an RSA key$"),
    ]
    for (key, password), text in cases:
        with pytest.raises(RuntimeError, match=text):
            C.SignRSA(key, password, message, H.SHA256, P.PKCS1_V15)
    with pytest.raises(RuntimeError, match="^Error setting up message digest$"):
        C.SignRSA(pem, None, message, H(5), P.PKCS1_V15)
    with pytest.raises(RuntimeError, match="^Error setting up message digest$"):
        C.VerifyRSA(pem, None, message, message, H(5), P.PKCS1_V21)
