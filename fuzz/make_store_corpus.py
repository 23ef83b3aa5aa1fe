#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_store_reader: store files assembled byte by
byte from the layout (valid ones, and ones damaged in each way the reader must
survive). Run from anywhere; it rewrites fuzz/corpus/store_reader/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out_dir = os.path.join(here, "corpus", "store_reader")


def fcs16(data, fcs=0xFFFF):
    for b in data:
        fcs ^= b
        for _ in range(8):
            fcs = (fcs >> 1) ^ 0x8408 if fcs & 1 else fcs >> 1
    return fcs


def record(n, path, size=None, primary=None, secondary=None, length=None):
    primary = primary if primary is not None else bytes((n + i) & 0xFF for i in range(20))
    secondary = secondary if secondary is not None else bytes((0x80 + n + i) & 0xFF for i in range(20))
    return (struct.pack("<Q", size if size is not None else 1000 * n) + secondary +
            bytes([n & 0xFF]) + primary + struct.pack("<I", len(path) if length is None else length) +
            path)


def body(records, count=None):
    return struct.pack("<I", len(records) if count is None else count) + b"".join(records)


def image(b, version=0x0100, body_length=None, check=None):
    check = check if check is not None else (~fcs16(b)) & 0xFFFF
    return struct.pack("<HHI", check, version, len(b) if body_length is None else body_length) + b


three = [record(1, b"C:\\one"), record(2, b"D:\\two\\file.bin"), record(3, b"C:\\one")]
shared = bytes(20)
seeds = {
    "empty_store": image(body([])),
    "one_record": image(body([record(1, b"C:\\x")])),
    "three_records": image(body(three)),
    "shared_keys": image(body([record(n, b"P", primary=shared, secondary=shared) for n in range(6)])),
    "path_259": image(body([record(1, b"p" * 259)])),
    "second_path_260": image(body([record(1, b"a"), record(2, b"b" * 260), record(3, b"c")])),
    "zero_in_path": image(body([record(1, b"a\0b\0")])),
    "version_changed": image(body(three), version=0x0203),
    "trailing_bytes": image(body(three)) + b"\xAA\xBB\xCC",
    "damaged_body": (lambda d: d[:30] + bytes([d[30] ^ 0x10]) + d[31:])(image(body(three))),
    "short_header": image(body([]))[:7],
    "zero_length": b"",
    "short_body": image(body(three))[:-5],
    "huge_body_length": image(body([]), body_length=0xFFFFFFF0),
    "huge_record_count": image(body([record(1, b"C:\\a")], count=0xFFFFFFFF)),
    "body_of_two": image(b"\x01\x00"),
    "path_runs_past": image(body([record(1, b"C:\\a"), record(2, b"xyz", length=4)])),
    "path_length_max": image(body([record(1, b"", length=0xFFFFFFFF)])),
    "record_cut": image(body(three)[:-20]),
    "body_overfills_count": image(body([]) + b"\0"),
    "count_under_records": image(body(three, count=1) + b"\0" * (4 + 312)),
}

os.makedirs(out_dir, exist_ok=True)
for name, data in sorted(seeds.items()):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {out_dir}")
