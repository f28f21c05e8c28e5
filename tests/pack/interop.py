#!/usr/bin/python3
"""Cross-checks of the packing operations against the native archivers.

    interop.py CHECK PACK_TOOL [ARCHIVE]

PACK_TOOL is the Windows pack_tool.exe, run under wine; the native side is cabextract, gcab,
unzip or Python's zipfile. Each CHECK makes archives on one side and reads them on the
other, comparing names, sizes, bytes and modification times (zip64_to_native reads the
ARCHIVE a test program wrote). Exit code 0 when all agree.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import time
import zipfile
import zlib

TOOL = None
FAILURES = []
# Modification times the formats keep exactly (DOS times have 2-second steps).
STAMP = time.mktime((2023, 6, 5, 14, 30, 42, 0, 0, -1))


def win(path):
    """The host path as the wine program sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def tool(*args):
    env = dict(os.environ, WINEDEBUG="-all")
    run = subprocess.run(["wine", TOOL] + list(args), stdin=subprocess.DEVNULL,
                         capture_output=True, env=env, timeout=300)
    return run.returncode, run.stdout.decode("utf-8", "replace")


def native(*args, cwd=None):
    run = subprocess.run(list(args), capture_output=True, timeout=300, cwd=cwd)
    if run.returncode != 0:
        raise RuntimeError(f"{args} failed: {run.stderr.decode('utf-8', 'replace')}")
    return run.stdout.decode("utf-8", "replace")


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def make_sources(root):
    """A few files of mixed kinds, one in a subfolder, one whose name the ANSI code page cannot
    hold; returns {relative name: bytes}."""
    files = {
        "Prog.exe": os.urandom(70000) + b"MZ" * 40000,
        "readme.txt": b"korekta\r\n" * 5000,
        "empty.dat": b"",
        os.path.join("sub", "deep.bin"): bytes(range(256)) * 300,
        # Outside the test prefix's code page 1252: a cabinet stores it as UTF-8 with the flag.
        "Łódź ｘ.txt": "Łódź".encode("utf-8") * 100,
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (STAMP, STAMP))
    return files


def same_tree(folder, expected, what):
    for rel, data in expected.items():
        path = os.path.join(folder, rel)
        if not os.path.isfile(path):
            check(False, f"{what}: {rel} missing")
            continue
        check(open(path, "rb").read() == data, f"{what}: {rel} bytes differ")
        check(abs(os.stat(path).st_mtime - STAMP) < 1, f"{what}: {rel} time differs")


def cab_to_native(work):
    """A cabinet written by CCompres, read by cabextract and by gcab."""
    src = os.path.join(work, "src")
    files = make_sources(src)
    cab = os.path.join(work, "out.cab")
    with open(cab, "wb") as f:
        f.write(b"an older cabinet that must be replaced" * 100)
    code, _ = tool("pack", win(cab), *[win(os.path.join(src, rel)) for rel in files])
    check(code == 0, "pack_tool pack failed")
    bare = {os.path.basename(rel): data for rel, data in files.items()}

    listing = native("cabextract", "-l", cab)
    for name, data in bare.items():
        check(any(line.split("|")[-1].strip() == name and
                  line.split("|")[0].strip() == str(len(data)) and
                  "05.06.2023 14:30:42" in line for line in listing.splitlines()),
              f"cabextract -l: {name} with its size and date")
    out = os.path.join(work, "cabextract")
    native("cabextract", "-q", "-d", out, cab)
    check(sorted(os.listdir(out)) == sorted(bare), "cabextract: the same names")
    same_tree(out, bare, "cabextract")

    details = native("gcab", "-l", cab)
    for name, data in bare.items():
        check(f"{name} {len(data)} 2023-06-05 14:30:42" in details, f"gcab -l: {name}")
    out = os.path.join(work, "gcab")
    os.makedirs(out)
    native("gcab", "-x", "-C", out, cab)
    check(sorted(os.listdir(out)) == sorted(bare), "gcab -x: the same names")
    for name, data in bare.items():
        check(open(os.path.join(out, name), "rb").read() == data, f"gcab -x: {name} bytes")


def native_to_cab(work):
    """Cabinets written by gcab, with and without compression, listed and unpacked."""
    src = os.path.join(work, "src")
    files = make_sources(src)
    for zipped in (False, True):
        what = "gcab -z" if zipped else "gcab"
        cab = os.path.join(work, "z.cab" if zipped else "n.cab")
        args = ["gcab", "-c"] + (["-z"] if zipped else []) + [cab] + sorted(files)
        native(*args, cwd=src)
        code, listing = tool("list", win(cab))
        check(code == 0, f"{what}: list failed")
        got = {}
        for line in listing.splitlines():
            name, size, stamp = line.split("\t")
            got[name] = (int(size), stamp)
        want = {rel.replace("/", "\\"): (len(data), "2023-06-05 14:30:42")
                for rel, data in files.items()}
        check(got == want, f"{what}: listing {got} != {want}")
        out = os.path.join(work, "out-" + ("z" if zipped else "n"))
        code, _ = tool("unpack", win(cab), win(out))
        check(code == 0, f"{what}: unpack failed")
        same_tree(out, files, what)


def mixed(size):
    """Bytes that pack to about half: runs of text between runs of noise."""
    out = bytearray()
    while len(out) < size:
        out += os.urandom(3000) + "Zażółć gęślą jaźń ".encode("utf-8") * 200
    return bytes(out[:size])


def zip_to_native(work):
    """Archives from ZipFile, read by unzip -t and by Python's zipfile, field by field."""
    cases = {
        "Zażółć gęślą jaźń.txt": "Pchnąć w tę łódź jeża lub ośm skrzyń fig.\r\n".encode("utf-8") * 3000,
        "empty.dat": b"",
        # Several of the writer's buffers.
        "Prog.exe": mixed(3 << 20),
    }
    for name, data in cases.items():
        src = os.path.join(work, name)
        with open(src, "wb") as f:
            f.write(data)
        os.utime(src, (STAMP, STAMP))
        archive = os.path.join(work, name + ".zip")
        code, _ = tool("zip", win(archive), win(src))
        check(code == 0, f"{name}: pack_tool zip failed")
        test = subprocess.run(["unzip", "-t", archive], capture_output=True)
        check(test.returncode == 0, "unzip -t: " + test.stdout.decode("utf-8", "replace"))
        with zipfile.ZipFile(archive) as z:
            check(z.testzip() is None, f"{name}: zipfile's CRC check")
            infos = z.infolist()
            check([i.filename for i in infos] == [name], f"{name}: names {infos}")
            info = infos[0]
            check(info.flag_bits == 0x800, f"{name}: flags {info.flag_bits:#x}, UTF-8 only")
            check(info.compress_type == zipfile.ZIP_DEFLATED, f"{name}: deflated")
            check(info.create_system == 0 and info.create_version == 20 and
                  info.extract_version == 20, f"{name}: versions 20, MS-DOS host")
            check(info.date_time == (2023, 6, 5, 14, 30, 42), f"{name}: date {info.date_time}")
            check(info.external_attr == 0x20, f"{name}: attributes {info.external_attr:#x}")
            check(info.extra == b"" and info.comment == b"", f"{name}: no extra field, no comment")
            check(z.read(info) == data, f"{name}: bytes")
        with open(archive, "rb") as f:
            raw = f.read()
        # The local header repeats the directory's fields, with no data descriptor after the
        # data; the data is zlib's raw deflate at level 6, the level of zip -6.
        local = struct.unpack_from("<IHHHHHIIIHH", raw, 0)
        dos_time, dos_date = (14 << 11) | (30 << 5) | (42 // 2), ((2023 - 1980) << 9) | (6 << 5) | 5
        check(local == (0x04034B50, 20, 0x800, 8, dos_time, dos_date, info.CRC,
                        info.compress_size, info.file_size, len(name.encode("utf-8")), 0),
              f"{name}: local header {local}")
        packer = zlib.compressobj(6, zlib.DEFLATED, -15, 8)
        expected = packer.compress(data) + packer.flush()
        start = 30 + len(name.encode("utf-8"))
        check(raw[start:start + info.compress_size] == expected, f"{name}: not zlib level 6")
        check(raw[start + info.compress_size:start + info.compress_size + 4] == b"PK\x01\x02",
              f"{name}: the directory follows the data")


def native_to_zip(work):
    """Archives from zip and Python's zipfile, unpacked by UnZipFile."""
    src = os.path.join(work, "src")
    files = make_sources(src)
    polish = "Łódź ćma.txt"
    files[polish] = "ąęśćżźńół".encode("utf-8") * 100
    with open(os.path.join(src, polish), "wb") as f:
        f.write(files[polish])
    os.utime(os.path.join(src, polish), (STAMP, STAMP))
    # Several of the reader's buffers, packed and unpacked.
    files["big.bin"] = mixed(3 << 20)
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(files["big.bin"])
    os.utime(os.path.join(src, "big.bin"), (STAMP, STAMP))
    os.makedirs(os.path.join(src, "emptydir"))

    archives = {}
    # Info-ZIP writing to a pipe: sizes and CRC-32 in data descriptors after the data.
    piped = subprocess.run(["zip", "-q", "-", "big.bin"], cwd=src, check=True,
                           capture_output=True).stdout
    archives["zip to a pipe"] = os.path.join(work, "piped.zip")
    with open(archives["zip to a pipe"], "wb") as f:
        f.write(piped)
    # Info-ZIP, deflated, with folder entries.
    archives["zip"] = os.path.join(work, "info.zip")
    subprocess.run(["zip", "-q", "-r", archives["zip"], "."], cwd=src, check=True)
    # Python's zipfile, stored and deflated, with an explicit folder entry.
    for kind, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
        path = os.path.join(work, kind + ".zip")
        with zipfile.ZipFile(path, "w", method) as z:
            z.write(os.path.join(src, "emptydir"), "emptydir/")
            for rel in files:
                z.write(os.path.join(src, rel), rel)
        archives[kind] = path
    for kind, archive in archives.items():
        with zipfile.ZipFile(archive) as z:
            # Info-ZIP on this host stores UTF-8 names without the flag; zipfile reads them
            # as code page 437.
            expected = {(i.filename if i.flag_bits & 0x800 else
                         i.filename.encode("cp437").decode("utf-8")): z.read(i)
                        for i in z.infolist() if not i.is_dir()}
            descriptors = all(i.flag_bits & 0x8 for i in z.infolist())
        check(descriptors == (kind == "zip to a pipe"), f"{kind}: data descriptors {descriptors}")
        out = os.path.join(work, "out-" + kind.replace(" ", "-"))
        code, _ = tool("unzip", win(archive), win(out))
        check(code == 0, f"{kind}: UnZipFile answered no")
        same_tree(out, {rel: files[rel.replace("/", os.sep)] for rel in expected}, kind)
        written = {os.path.relpath(os.path.join(folder, name), out)
                   for folder, _, names in os.walk(out) for name in names}
        check(written == {rel.replace("/", os.sep) for rel in expected},
              f"{kind}: exactly the entries written, no temporary file: {sorted(written)}")
        if kind != "zip to a pipe":
            check(os.path.isdir(os.path.join(out, "emptydir")), f"{kind}: folder entry")


# Hand-built archives: each header and record as the application note lays it out.
def local_header(name, packed, size, crc, method=0, flags=0, extra=b"", version=20):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x5721, crc,
                       packed, size, len(name), len(extra)) + name + extra


def central_header(name, packed, size, crc, offset, method=0, extra=b"", version=20, host=0,
                   attributes=0x20):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (host << 8) | version, version, 0,
                       method, 0, 0x5721, crc, packed, size, len(name), len(extra), 0, 0, 0,
                       attributes, offset) + name + extra


def end_record(count, size, offset, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset,
                       len(comment)) + comment


def build(entries, zip64=False, comment=b""):
    """An archive of entries (name, data, method, host, attributes), deflated at level 6 or
    stored. With zip64 every size, offset and count of the headers and the end record holds
    the ZIP64 marker, and the values stand in ZIP64 extra fields and the ZIP64 end record."""
    out, central = b"", b""
    for name, data, method, host, attributes in entries:
        packed = data
        if method == 8:
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data)
        if zip64:
            out_at = len(out)
            out += local_header(name, 0xFFFFFFFF, 0xFFFFFFFF, crc, method, version=45,
                                extra=struct.pack("<HHQQ", 1, 16, len(data), len(packed)))
            central += central_header(name, 0xFFFFFFFF, 0xFFFFFFFF, crc, 0xFFFFFFFF, method,
                                      struct.pack("<HHQQQ", 1, 24, len(data), len(packed), out_at),
                                      45, host, attributes)
        else:
            central += central_header(name, len(packed), len(data), crc, len(out), method,
                                      host=host, attributes=attributes)
            out += local_header(name, len(packed), len(data), crc, method)
        out += packed
    start = len(out)
    out += central
    if not zip64:
        return out + end_record(len(entries), len(central), start, comment)
    at = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                       len(central), start)
    out += struct.pack("<IIQI", 0x07064B50, 0, at, 1)
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                             0xFFFFFFFF, len(comment)) + comment


def tree(folder):
    """The folders (with "/") and files below folder, as sorted relative paths with "/"."""
    found = []
    for at, folders, files in os.walk(folder):
        rel = os.path.relpath(at, folder).replace(os.sep, "/")
        prefix = "" if rel == "." else rel + "/"
        found += [prefix + name + "/" for name in folders] + [prefix + name for name in files]
    return sorted(found)


def zip_rules(work):
    """A fixture for each rule by which a ZIP archive is read, made here: Info-ZIP's, Python's
    and hand-built ones. Each is given to unzip, to Python's zipfile and to UnZipFile, and
    each reader's outcome must be the table's: "extracts" (exactly the expected folders and
    files, byte for byte) or "refuses" (unzip's exit code 2 or more, an exception from
    zipfile; UnZipFile answers no, names the reason and writes nothing)."""
    text = "Pchnąć w tę łódź jeża lub ośm skrzyń fig.\r\n".encode("utf-8") * 200
    binary = bytes(range(256)) * 40
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    for rel, data in (("a.txt", text), ("sub/b.bin", binary)):
        with open(os.path.join(src, rel), "wb") as f:
            f.write(data)
    pair = [(b"a.txt", text, 8, 0, 0x20), (b"sub/b.bin", binary, 0, 0, 0x20)]
    both = {"a.txt": text, "sub/": None, "sub/b.bin": binary}

    def info_zip(*args, stdin=None):
        return subprocess.run(["zip", "-q"] + list(args), cwd=src, input=stdin, check=True,
                              capture_output=True).stdout

    def from_file(path):
        with open(path, "rb") as f:
            return f.read()

    def python_zip64():
        path = os.path.join(work, "python64.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for rel, data in (("a.txt", text), ("sub/b.bin", binary)):
                with z.open(rel, "w", force_zip64=True) as f:
                    f.write(data)
        return from_file(path)

    def python_bzip2():
        path = os.path.join(work, "bzip2.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_BZIP2) as z:
            z.writestr("a.txt", text)
        return from_file(path)

    def info_zip_file(name, *args):
        info_zip(*args, os.path.join(work, name), "a.txt", "sub/b.bin")
        return from_file(os.path.join(work, name))

    def adjusted_self_extractor():
        path = os.path.join(work, "sfx.exe")
        with open(path, "wb") as f:
            f.write(b"MZ" + b"\x90" * 3000 + info_zip("-", "a.txt", "sub/b.bin"))
        subprocess.run(["zip", "-q", "-A", path], check=True, capture_output=True)
        return from_file(path)

    def size_marker_without_zip64():
        # Both sizes are 0xFFFFFFFF and no ZIP64 field follows: a size of 4 GiB - 1, far past
        # the end of the archive.
        crc = zlib.crc32(text)
        body = local_header(b"a.txt", 0xFFFFFFFF, 0xFFFFFFFF, crc) + text
        central = central_header(b"a.txt", 0xFFFFFFFF, 0xFFFFFFFF, crc, 0)
        return body + central + end_record(1, len(central), len(body))

    def shared_local_header():
        crc = zlib.crc32(text)
        body = local_header(b"a.txt", len(text), len(text), crc) + text
        central = (central_header(b"a.txt", len(text), len(text), crc, 0) +
                   central_header(b"b.txt", len(text), len(text), crc, 0))
        return body + central + end_record(2, len(central), len(body))

    def data_covering_an_entry():
        inner = local_header(b"b.txt", len(text), len(text), zlib.crc32(text)) + text
        outer = local_header(b"a.bin", len(inner), len(inner), zlib.crc32(inner))
        central = (central_header(b"a.bin", len(inner), len(inner), zlib.crc32(inner), 0) +
                   central_header(b"b.txt", len(text), len(text), zlib.crc32(text), len(outer)))
        return outer + inner + central + end_record(2, len(central), len(outer + inner))

    extracts, refuses = "extracts", "refuses"
    # name: (archive, folders and files it holds (None for a folder), korekta, its reason in
    # the problem text, unzip, Python's zipfile)
    table = {
        "ZIP64 of zip writing to a pipe": (
            lambda: info_zip("-", "-", stdin=text), {"-": text}, extracts, "", extracts, extracts),
        "ZIP64 forced by zip -fz": (
            lambda: info_zip_file("fz.zip", "-fz"), both, extracts, "", extracts, extracts),
        "ZIP64 forced by Python's zipfile": (
            python_zip64, both, extracts, "", extracts, extracts),
        "ZIP64 markers in every 32-bit field": (
            lambda: build(pair, zip64=True), both, extracts, "", extracts, extracts),
        "0xFFFFFFFF as sizes without ZIP64": (
            size_marker_without_zip64, {}, refuses, "dane pozycji poza plikiem", refuses,
            refuses),
        "a comment and bytes after the archive": (
            lambda: build(pair, comment=b"korekta") + b"\0 bytes after the archive" * 40, both,
            extracts, "", extracts, extracts),
        "a program with an archive appended": (
            lambda: b"MZ" + b"\x90" * 5000 + build(pair), both, extracts, "", extracts,
            extracts),
        "a script with a ZIP64 archive appended": (
            lambda: b"#!/bin/sh\nexit 0\n" * 100 + build(pair, zip64=True), both, extracts, "",
            extracts, extracts),
        "a self-extractor adjusted by zip -A": (
            adjusted_self_extractor, both, extracts, "", extracts, extracts),
        # unzip and zipfile write a file for the folder entry, then fail on its content.
        "folders marked by the MS-DOS folder attribute": (
            lambda: build([(b"dos", b"", 0, 0, 0x10), (b"dos/a.txt", text, 8, 0, 0x20),
                           (b"ntfs", b"", 0, 11, 0x10), (b"ntfs/b.bin", binary, 0, 11, 0x20)]),
            {"dos/": None, "dos/a.txt": text, "ntfs/": None, "ntfs/b.bin": binary}, extracts, "",
            refuses, refuses),
        "two entries sharing a local header": (
            shared_local_header, {}, refuses, 'pozycje "a.txt" i "b.txt" nakładają się',
            refuses, refuses),
        "an entry whose data holds another entry": (
            data_covering_an_entry, {}, refuses, 'pozycje "a.bin" i "b.txt" nakładają się',
            refuses, refuses),
        "bzip2 (method 12)": (
            python_bzip2, {"a.txt": text}, refuses, "nieobsługiwana metoda kompresji 12 (bzip2)",
            extracts, extracts),
        "encrypted by zip -P": (
            lambda: info_zip_file("encrypted.zip", "-P", "tajne"), both, refuses,
            "zaszyfrowane pozycje nie są obsługiwane", refuses, refuses),
    }

    def outcome(expected, wrote, out):
        if not wrote:
            return refuses
        found = tree(out)
        want = sorted(expected)
        if found != want:
            return f"other: {found}"
        for rel, data in expected.items():
            if data is not None and from_file(os.path.join(out, rel)) != data:
                return f"other: {rel} differs"
        return extracts

    for number, (name, (make, expected, korekta, reason, by_unzip, by_python)) in enumerate(
            table.items()):
        archive = os.path.join(work, f"rule{number}.zip")
        with open(archive, "wb") as f:
            f.write(make())
        out = os.path.join(work, f"rule{number}-unzip")
        run = subprocess.run(["unzip", "-o", "-q", archive, "-d", out],
                             stdin=subprocess.DEVNULL, capture_output=True)
        # 1: warnings only (bytes before the archive).
        got = outcome(expected, run.returncode <= 1, out)
        check(got == by_unzip, f"{name}: unzip {got} (exit code {run.returncode}), not {by_unzip}")
        out = os.path.join(work, f"rule{number}-python")
        try:
            with zipfile.ZipFile(archive) as z:
                z.extractall(out)
            got = outcome(expected, True, out)
        except Exception:
            got = refuses
        check(got == by_python, f"{name}: Python's zipfile {got}, not {by_python}")
        out = os.path.join(work, f"rule{number}-korekta")
        code, problem = tool("unzip", win(archive), win(out))
        got = outcome(expected, code == 0, out)
        if got == refuses:
            check(not os.path.exists(out), f"{name}: UnZipFile refused but wrote {tree(out)}")
            check(f"Nie udało się rozpakować archiwum {win(archive)} do {win(out)} (Archiwum ZIP: "
                  in problem and reason and reason in problem,
                  f"{name}: the problem {problem!r} does not name {reason!r}")
        check(got == korekta, f"{name}: UnZipFile {got}, not {korekta}")


def zip64_to_native(work, archive):
    """The archive over 4 GiB that ZipLargeTests.cpp's ZIP64 test wrote and kept at archive,
    listed by unzip and read in whole by Python's zipfile, which checks its CRC-32: zeros but
    for the blocks of 1 MiB that test marked. The archive is removed afterwards."""
    size = (4 << 30) + (3 << 20) + 4321
    marks = [0, (2 << 30) + 12345, (4 << 30) - (1 << 19), size - (1 << 20)]
    try:
        listing = native("unzip", "-l", archive)
        check(any(line.split()[:1] == [str(size)] and line.endswith(" large.bin")
                  for line in listing.splitlines()), f"unzip -l: {listing}")
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo("large.bin")
            check(info.file_size == size, f"zipfile: size {info.file_size}")
            check(info.extract_version == 45, f"zipfile: version {info.extract_version}")
            chunk = 1 << 20
            zeros = bytes(chunk)
            with z.open(info) as f:
                at = 0
                while True:
                    data = f.read(chunk)
                    if not data:
                        break
                    marked = any(m < at + len(data) and m + chunk > at for m in marks)
                    if not marked and data != zeros[:len(data)]:
                        check(False, f"zipfile: bytes other than zeros at {at}")
                        break
                    at += len(data)
            check(at == size, f"zipfile: {at} bytes read")
    finally:
        os.remove(archive)


CHECKS = {
    "cab_to_native": cab_to_native,
    "native_to_cab": native_to_cab,
    "zip_to_native": zip_to_native,
    "native_to_zip": native_to_zip,
    "zip_rules": zip_rules,
    "zip64_to_native": zip64_to_native,
}


def main():
    global TOOL
    TOOL = sys.argv[2]
    work = tempfile.mkdtemp(prefix="korekta-pack-")
    try:
        CHECKS[sys.argv[1]](work, *sys.argv[3:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed")
        return 1
    print("all checks agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
