#!/usr/bin/env python3
"""Writes the generated seed inputs of the fuzz targets into fuzz/seeds/<target>/.

The seeds are committed, so CI never runs this; run it again after changing it and commit what
it writes. Every output is byte-for-byte the same on every run (fixed times, no tool metadata):
the ZIP archives are put together here, with only the deflate64 data taken from 7z and the zstd
frames from zstd. Needs python3, 7z and zstd.
"""
import bz2
import gzip
import io
import lzma
import os
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")

TEXT = (b"Quorvel keeps the items you bought in one place. " * 3 +
        b"Every archive is listed before it is unpacked.\n")

STORED, DEFLATE, DEFLATE64, BZIP2, LZMA, ZSTD, XZ = 0, 8, 9, 12, 14, 93, 95
DOS_TIME, DOS_DATE = 0x6000, 0x5A21  # 2025-01-01 12:00


def write(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def deflate64(data):
    # 7z's ZIP writer is the only deflate64 encoder at hand; its data is taken out of its archive.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "a.txt")
        with open(src, "wb") as f:
            f.write(data)
        out = os.path.join(tmp, "a.zip")
        subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", out, src],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            z = f.read()
    assert z[:4] == b"PK\x03\x04" and struct.unpack_from("<H", z, 8)[0] == DEFLATE64
    flags, = struct.unpack_from("<H", z, 6)
    assert not flags & 8, "7z wrote a data descriptor"
    size, name_len, extra_len = struct.unpack_from("<IHH", z, 18)[0], *struct.unpack_from("<HH", z, 26)
    start = 30 + name_len + extra_len
    return z[start:start + size]


def compress(method, data):
    if method == STORED:
        return data
    if method == DEFLATE:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method == DEFLATE64:
        return deflate64(data)
    if method == BZIP2:
        return bz2.compress(data, 9)
    if method == LZMA:
        # The ZIP form: LZMA SDK version, properties size 5, properties, then the raw stream
        # (which liblzma ends with an end marker: flag bit 1).
        filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}]
        props = lzma._encode_filter_properties(filters[0])
        return b"\x10\x02" + struct.pack("<H", len(props)) + props + lzma.compress(
            data, format=lzma.FORMAT_RAW, filters=filters)
    if method == ZSTD:
        return subprocess.run(["zstd", "-q", "-c", "-19", "--no-check"], input=data, check=True,
                              stdout=subprocess.PIPE).stdout
    if method == XZ:
        return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32)
    raise ValueError(method)


class Entry:
    def __init__(self, name, data=b"", method=DEFLATE, flags=0, descriptor=False, zip64=False,
                 extra=b"", made_by=0x031E, attributes=0o100644 << 16, compressed=None):
        self.name, self.data, self.method = name, data, method
        self.flags = flags | (8 if descriptor else 0) | (2 if method == LZMA else 0)
        self.descriptor, self.zip64, self.extra = descriptor, zip64, extra
        self.made_by, self.attributes = made_by, attributes
        self.compressed = compress(method, data) if compressed is None else compressed


def zip_archive(entries, zip64_end=False, comment=b""):
    out, central = b"", b""
    for e in entries:
        crc = zlib.crc32(e.data)
        offset = len(out)
        version = 45 if e.zip64 else (63 if e.method in (LZMA, ZSTD, XZ) else 20)
        if e.zip64:
            local_extra = struct.pack("<HHQQ", 1, 16, len(e.data), len(e.compressed))
            sizes = (0xFFFFFFFF, 0xFFFFFFFF)
        else:
            local_extra = b""
            sizes = (len(e.compressed), len(e.data))
        local_crc, local_sizes = (0, (0, 0)) if e.descriptor and not e.zip64 else (crc, sizes)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, e.flags, e.method, DOS_TIME, DOS_DATE,
                           local_crc, *local_sizes, len(e.name), len(local_extra + e.extra))
        out += e.name + local_extra + e.extra + e.compressed
        if e.descriptor:
            out += struct.pack("<IIII", 0x08074B50, crc, len(e.compressed), len(e.data))
        if e.zip64:
            central_extra = struct.pack("<HHQQQ", 1, 24, len(e.data), len(e.compressed), offset)
            central_offset = 0xFFFFFFFF
        else:
            central_extra = b""
            central_offset = offset
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.made_by, version, e.flags, e.method,
                               DOS_TIME, DOS_DATE, crc, *sizes, len(e.name), len(central_extra + e.extra), 0,
                               0, 0, e.attributes, central_offset)
        central += e.name + central_extra + e.extra
    start = len(out)
    out += central
    if zip64_end:
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                           len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start,
                           len(comment))
    return out + comment


def unicode_path(stored_name, utf8_name):
    body = b"\x01" + struct.pack("<I", zlib.crc32(stored_name)) + utf8_name
    return struct.pack("<HH", 0x7075, len(body)) + body


def zip_seeds():
    small = TEXT[:120]
    dir_entry = Entry(b"docs/", method=STORED, attributes=(0o40755 << 16) | 0x10)
    archives = {
        "stored.zip": [dir_entry, Entry(b"docs/readme.txt", small, STORED)],
        "deflate.zip": [Entry(b"Assets/model.txt", TEXT, DEFLATE), Entry(b"empty.txt", b"", DEFLATE)],
        "deflate64.zip": [Entry(b"big.txt", TEXT, DEFLATE64)],
        "bzip2.zip": [Entry(b"a.txt", TEXT, BZIP2)],
        "lzma.zip": [Entry(b"a.txt", TEXT, LZMA)],
        "zstd.zip": [Entry(b"a.txt", TEXT, ZSTD)],
        "xz.zip": [Entry(b"a.txt", TEXT, XZ)],
        "data_descriptor.zip": [Entry(b"streamed.txt", TEXT, DEFLATE, descriptor=True),
                                Entry(b"streamed_stored.txt", small, STORED, descriptor=True)],
        "symlink.zip": [Entry(b"target.txt", small, STORED),
                        Entry(b"link", b"target.txt", STORED, attributes=0o120777 << 16)],
        # A name in Shift_JIS with no UTF-8 flag, as Japanese Windows tools write it (made on DOS).
        "shift_jis_name.zip": [Entry("テクスチャ/顔.png".encode("shift_jis"), small, DEFLATE, made_by=0x0014,
                                     attributes=0x20)],
        # Flag 11 names, and a legacy name carrying its UTF-8 form in an Info-ZIP Unicode Path field.
        "utf8_name.zip": [Entry("モデル/ü.txt".encode(), small, DEFLATE, flags=0x800),
                          Entry(b"caf\x82.txt", small, STORED, made_by=0x0014, attributes=0x20,
                                extra=unicode_path(b"caf\x82.txt", "café.txt".encode()))],
    }
    zip64 = zip_archive([Entry(b"zip64.txt", TEXT, DEFLATE, zip64=True),
                         Entry(b"zip64_stored.txt", small, STORED, zip64=True)], zip64_end=True)
    for name, entries in archives.items():
        data = zip_archive(entries)
        write("fuzz_zip_reader", name, data)
        write("fuzz_zip_tree", name, data)
    write("fuzz_zip_reader", "zip64.zip", zip64)
    write("fuzz_zip_tree", "zip64.zip", zip64)
    # An LZMA entry with no compressed bytes at all (not even the 9-byte header).
    write("fuzz_zip_reader", "regression_lzma_no_compressed_bytes.zip",
          zip_archive([Entry(b"a.txt", small, LZMA, compressed=b"")]))

    # Names the tree has to clean: characters no file name may hold, device names, dot-only and
    # trailing-dot pieces, backslashes as separators, C1 controls, an over-long piece, an empty name.
    names = [b"a<b>:c|d?.txt", b"dir\\sub\\file.txt", b"CON", b"lpt1.txt", b"nul/x", b"../../etc/passwd",
             b"./a/./b/", b"trail. . ", b"x\x01\x1fy", "c\u0085d".encode(), b"L" * 300 + b".txt",
             "長".encode() * 90, b"", b"a//b", b"/absolute"]
    write("fuzz_zip_tree", "dirty_names.zip",
          zip_archive([Entry(n, b"", STORED, flags=0x800) for n in names]))
    write("fuzz_zip_tree", "deep.zip", zip_archive([Entry(b"d/" * 40 + b"f", b"", STORED)]))


def unity_package():
    # What the editor exports: per asset a folder named by its id, holding "asset", "asset.meta",
    # "pathname" and maybe "preview.png". The gzip header carries no time or name.
    png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                        "1f15c4890000000d4944415478da63f8cf00000301010018dd8db00000000049454e44ae426082")
    assets = [
        ("0a1b2c3d4e5f60718293a4b5c6d7e8f9", "Assets/Models/Avatar.fbx", b"FBX", png),
        ("1b2c3d4e5f60718293a4b5c6d7e8f90a", "Assets/Models", None, None),
        ("2C3D4E5F60718293A4B5C6D7E8F90A1B", "Assets/テクスチャ/face.png\n00", b"\x89PNG", png),
        ("3d4e5f60718293a4b5c6d7e8f90a1b2c", "Assets/Models/Avatar.fbx", b"dup", None),
    ]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as tar:
        def add(name, data, kind=tarfile.REGTYPE):
            info = tarfile.TarInfo(name)
            info.type, info.mtime, info.mode, info.uname, info.gname = kind, 1735732800, 0o644, "", ""
            info.size = len(data) if data is not None else 0
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
        for guid, path, asset, preview in assets:
            add(guid, None, tarfile.DIRTYPE)
            if asset is not None:
                add(guid + "/asset", asset)
            add(guid + "/asset.meta", b"fileFormatVersion: 2\nguid: " + guid.encode() + b"\n")
            add(guid + "/pathname", path.encode())
            if preview is not None:
                add(guid + "/preview.png", preview)
        add("./ffeeddccbbaa99887766554433221100/pathname", b"Assets/Scenes/Main.unity")
    return gzip.compress(buf.getvalue(), 9, mtime=0)


def http(lines, body=b""):
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def text_seeds():
    token = b"0123456789abcdef" * 4
    host = b"Host: 127.0.0.1:41234"
    serve = {
        "first_load.http": http([b"GET /?token=" + token + b" HTTP/1.1", host]),
        "ipc.http": http([b"POST /ipc/get_item%5Finfo HTTP/1.1", host, b"Origin: http://127.0.0.1:41234",
                          b"Cookie: theme=dark; quorvel_token=" + token, b"Content-Type: application/json",
                          b"Content-Length: 9"], b'{"id":12}'),
        "ipc_bytes.http": http([b"POST /ipc/write%2 HTTP/1.1", host, b"X-Quorvel-Token: " + token,
                                b"Content-Type: application/octet-stream", b"Content-Length: 3"], b"\x00\xff\x01"),
        "asset_ranges.http": http([b"GET /asset/%2Fhome%2Fuser%2Fitems%2Fa%20b.png HTTP/1.1", host,
                                   b"Cookie: quorvel_token=" + token, b"Range: bytes=0-99, 200-, -50"]),
        "asset_plain.http": http([b"HEAD /asset//home/user/x%zz.png HTTP/1.1", host,
                                  b"Cookie: ;;quorvel_token=;quorvel_token=" + token,
                                  b"Range: BYTES= 5-1"]),
        "events.http": http([b"GET /events HTTP/1.1", host, b"X-Quorvel-Token: " + token]),
        "chunked.http": http([b"POST /test/reset HTTP/1.1", host, b"Transfer-Encoding: chunked"],
                             b"3\r\n{}x\r\n0\r\n\r\n"),
    }
    for name, data in serve.items():
        write("fuzz_serve_request", name, data)

    def launch(cwd, argv):
        out = b"QVL1" + struct.pack("<I", len(argv) + 1)
        for item in [cwd] + argv:
            out += struct.pack("<I", len(item)) + item
        return out
    write("fuzz_single_instance", "link.bin", launch(b"/home/user", [b"/usr/bin/quorvel", b"quorvel://add?id=12"]))
    write("fuzz_single_instance", "no_arguments.bin", launch(b"/", []))
    write("fuzz_single_instance", "raw_bytes.bin", launch(b"/tmp/\xff\xfe", [b"quorvel", b"", b"\x00a\x00"]))

    answer = (b'{"id": 123, "name": "Item", "description": "d", "published_at": "2024-05-01T03:00:00Z",'
              b' "is_adult": false, "shop": {"name": "Shop", "subdomain": "shop", "thumbnail_url": null},'
              b' "category": {"id": 5, "name": "Sub", "parent": {"name": "Parent"}},'
              b' "images": [{"original": "https://img/1"}], "tags": [{"name": "a"}, {"name": "b\\u00e9\\ud83d\\ude00"}],'
              b' "tracks": [[{"title": "t", "artist": "a", "album_artist": "b", "track_number": 2}], []],'
              b' "variations": [{"id": 7, "name": "V", "type": "digital", "downloadables": ['
              b'{"name": "f.zip", "created_at": "2024-05-02T00:00:00+09:00",'
              b' "updated_at": "2024-05-02 00:00:00.123456789-08:30", "display_order": -3}]},'
              b' {"id": 8, "name": null, "type": "physical", "downloadables": []}], "unknown": {"a": [1, -2.5e3]}}')
    positional = (b'[1, "n", "d", "2024-05-01 12:34:56+0900", true, ["Shop", "shop", null], [5, "Sub", ["P"]],'
                  b' [["https://img/1"]], [["t"]], null, [[9, null, "digital", [["a.zip", "2024-01-01T00:00:00Z",'
                  b' "2024-01-01T00:00:00z", 1]]]]]')
    write("fuzz_item_answer", "keyed.json", answer)
    write("fuzz_item_answer", "positional.json", positional)
    write("fuzz_item_answer", "bad_datetime.json", answer.replace(b"2024-05-01T03:00:00Z", b"2024-13-01T03:00:00"))

    searches = {"words.txt": b"avatar outfit", "phrases.txt": b"\"blue dress\" 'hair clip' -\"red\"",
                "operators.txt": b"a or b AND c Or (d and -e)", "nested.txt": b"((a OR -(b c)) -(-d))",
                "unicode.txt": "衣装 OR 髪 -ｂｏｏｔｓ".encode(), "open.txt": b"(a OR \"b"}
    for name, data in searches.items():
        write("fuzz_search_text", name, data)


def main():
    zip_seeds()
    package = unity_package()
    write("fuzz_unity_package", "avatar.unitypackage", package)
    write("fuzz_tar_reader", "avatar.unitypackage", package)
    text_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
