#!/usr/bin/env python3
"""Writes and reads 16-bit Windows (NE) files.

  ne.py build FLAT OUTPUT   FLAT is `nasm -f bin` output of a source that includes ne.inc: its
                            segments and the table of records that describe the module. OUTPUT is
                            the NE file: a DOS stub, the NE header and its tables, the segments
                            and their relocations.
  ne.py dump FILE           prints what the NE file FILE holds, one fact a line: the module, its
                            segments, exports and imports. It reads the file alone, not the records.
"""

import struct
import sys

ALIGNMENT_SHIFT = 4  # segments start on 16-byte boundaries
NE_HEADER_SIZE = 0x40
STUB_SIZE = 0x80  # the DOS stub below, padded; the NE header follows it

# A DOS program that says it needs Windows and ends: what DOS runs when started on the file.
STUB_CODE = bytes([
    0x0E,              # push cs
    0x1F,              # pop ds
    0xBA, 0x0E, 0x00,  # mov dx, message
    0xB4, 0x09,        # mov ah, 9 (print the $-ended string at DS:DX)
    0xCD, 0x21,        # int 21h
    0xB8, 0x01, 0x4C,  # mov ax, 4C01h (exit with status 1)
    0xCD, 0x21,        # int 21h
]) + b"This program requires Microsoft Windows.\r\n$"

SEG_DATA = 0x0001
SEG_MOVEABLE = 0x0010
SEG_RELOCINFO = 0x0100
LIBRARY = 0x8000


class Module:
    def __init__(self):
        self.name = ""
        self.description = ""
        self.flags = 0
        self.autodata = 0
        self.heap = 0
        self.stack = 0
        self.segments = {}  # number: {"flags", "data", "fixups"}
        self.imports = []
        self.exports = []  # (ordinal, name, segment, offset, resident)
        self.entry = (0, 0)


def counted(data, at):
    length = data[at]
    return data[at + 1:at + 1 + length].decode("ascii"), at + 1 + length


def read_flat(flat):
    if flat[:6] != b"NEGEN1":
        raise SystemExit("ne.py: not the output of a source that includes ne.inc")
    directory = struct.unpack_from("<8I", flat, 8)
    pieces = [flat[directory[i]:directory[i] + directory[i + 1]] for i in range(0, 8, 2)]
    module = Module()
    table = pieces[3]
    at = 0
    while True:
        kind = table[at]
        at += 1
        if kind == 0:
            break
        if kind == 1:
            module.flags, module.autodata, module.heap, module.stack = struct.unpack_from("<4H", table, at)
            module.name, at = counted(table, at + 8)
            module.description, at = counted(table, at)
        elif kind == 2:
            number, flags = struct.unpack_from("<BH", table, at)
            at += 3
            module.segments[number] = {"flags": flags, "data": pieces[number - 1], "fixups": []}
        elif kind == 3:
            name, at = counted(table, at)
            module.imports.append(name)
        elif kind == 4:
            ordinal, segment, offset, resident = struct.unpack_from("<HBHB", table, at)
            name, at = counted(table, at + 6)
            module.exports.append((ordinal, name, segment, offset, resident))
        elif kind == 5:
            module.entry = struct.unpack_from("<BH", table, at)
            at += 3
        elif kind == 6:
            segment, site, source, target, first, second = struct.unpack_from("<BHBBHH", table, at)
            at += 9
            module.segments[segment]["fixups"].append((source, target, site, first, second))
        else:
            raise SystemExit(f"ne.py: unknown record {kind} in the table")
    if not module.name or sorted(module.segments) != list(range(1, len(module.segments) + 1)):
        raise SystemExit("ne.py: the table needs NE_MODULE and segments numbered from 1")
    for segment in module.segments.values():
        if len(segment["data"]) > 0xFFFF:
            raise SystemExit("ne.py: a segment is longer than 64 KiB - 1")
    return module


def names_table(entries):
    out = b""
    for name, ordinal in entries:
        out += bytes([len(name)]) + name.encode("ascii") + struct.pack("<H", ordinal)
    return out + b"\0"


def entry_table(module):
    """Bundles of consecutive ordinals: moveable segments' entries go through the loader's
    INT 3Fh thunks (6 bytes each), a fixed segment's are its number and offset (3 bytes)."""
    exports = sorted(module.exports)
    out = b""
    ordinal = 1
    index = 0
    while index < len(exports):
        wanted = exports[index][0]
        while ordinal < wanted:  # a gap of unused ordinals
            count = min(255, wanted - ordinal)
            out += bytes([count, 0])
            ordinal += count
        moveable = module.segments[exports[index][2]]["flags"] & SEG_MOVEABLE
        bundle = []
        while (index < len(exports) and exports[index][0] == ordinal and len(bundle) < 255
               and (moveable != 0) == bool(module.segments[exports[index][2]]["flags"] & SEG_MOVEABLE)
               and (moveable or exports[index][2] == exports[index - len(bundle)][2])):
            bundle.append(exports[index])
            index += 1
            ordinal += 1
        kind = 0xFF if moveable else bundle[0][2]
        out += bytes([len(bundle), kind])
        for _, _, segment, offset, _ in bundle:
            if moveable:
                out += struct.pack("<BHBH", 1, 0x3FCD, segment, offset)  # exported; INT 3Fh
            else:
                out += struct.pack("<BH", 1, offset)
    return out + b"\0"


def align(data):
    unit = 1 << ALIGNMENT_SHIFT
    return data + b"\0" * (-len(data) % unit)


def build(module):
    resident = [(module.name, 0)] + [(n, o) for o, n, _, _, r in sorted(module.exports) if r]
    nonresident = [(module.description, 0)] + [(n, o) for o, n, _, _, r in sorted(module.exports) if not r]
    imported = b"\0"
    module_refs = b""
    for name in module.imports:
        module_refs += struct.pack("<H", len(imported))
        imported += bytes([len(name)]) + name.encode("ascii")
    entries = entry_table(module)
    resident_bytes = names_table(resident)
    nonresident_bytes = names_table(nonresident)

    count = len(module.segments)
    segment_table_at = NE_HEADER_SIZE
    resident_at = segment_table_at + 8 * count
    refs_at = resident_at + len(resident_bytes)
    imported_at = refs_at + len(module_refs)
    entries_at = imported_at + len(imported)
    nonresident_file_at = STUB_SIZE + entries_at + len(entries)
    headers_end = nonresident_file_at + len(nonresident_bytes)

    body = b""
    segment_table = b""
    at = len(align(b"\0" * headers_end))
    for number in range(1, count + 1):
        segment = module.segments[number]
        data = segment["data"]
        flags = segment["flags"]
        relocations = b""
        for source, target, site, first, second in segment["fixups"]:
            if target == 0:  # a segment of ours: its number, 0, then the offset (moveable: ordinal)
                relocations += struct.pack("<BBHBBH", source, target, site, first, 0, second)
            else:
                relocations += struct.pack("<BBHHH", source, target, site, first, second)
        if segment["fixups"]:
            flags |= SEG_RELOCINFO
        else:
            flags &= ~SEG_RELOCINFO
        piece = data
        if segment["fixups"]:
            piece += struct.pack("<H", len(segment["fixups"])) + relocations
        segment_table += struct.pack("<4H", at >> ALIGNMENT_SHIFT if data else 0, len(data), flags, len(data))
        body += align(piece)
        at += len(align(piece))

    ne = struct.pack(
        "<2sBBHHI" + "H" * 16 + "IHHHBBHHHH",
        b"NE", 5, 10,
        entries_at, len(entries),
        0,  # CRC
        module.flags, module.autodata, module.heap, module.stack,
        module.entry[1], module.entry[0],  # CS:IP: offset, segment number
        0, module.autodata if not module.flags & LIBRARY else 0,  # SS:SP (a program's stack: autodata's end)
        count, len(module.imports), len(nonresident_bytes),
        segment_table_at, resident_at, resident_at, refs_at, imported_at,  # no resource table
        nonresident_file_at,
        sum(1 for e in module.exports if module.segments[e[2]]["flags"] & SEG_MOVEABLE),
        ALIGNMENT_SHIFT, 0,
        2, 0,  # target: Windows; no other flags
        0, 0, 0,  # no fast-load area, no minimum code swap
        0x030A,  # Windows 3.10
    )
    assert len(ne) == NE_HEADER_SIZE
    stub = bytearray(0x40)
    struct.pack_into("<2sHHHHHHHHHHHHH", stub, 0, b"MZ", STUB_SIZE % 512, 1, 0, 4, 0, 0xFFFF, 0, 0xB8,
                     0, 0, 0, 0x40, 0)
    struct.pack_into("<I", stub, 0x3C, STUB_SIZE)
    stub = bytes(stub) + STUB_CODE
    stub += b"\0" * (STUB_SIZE - len(stub))
    headers = stub + ne + segment_table + resident_bytes + module_refs + imported + entries + nonresident_bytes
    return align(headers) + body


def read_names(data, at):
    names = []
    while data[at]:
        name, at = counted(data, at)
        names.append((name, struct.unpack_from("<H", data, at)[0]))
        at += 2
    return names


def dump(data):
    if data[:2] != b"MZ":
        raise SystemExit("ne.py: no DOS header")
    ne = struct.unpack_from("<I", data, 0x3C)[0]
    if data[ne:ne + 2] != b"NE":
        raise SystemExit("ne.py: no NE header")
    (entries_at, _, _, flags, autodata, _, _, ip, cs, _, _, count, refs, _, segments_at, resources_at,
     resident_at, refs_at, imported_at, nonresident_at) = struct.unpack_from("<HHI" + "H" * 16 + "I", data, ne + 4)
    shift = struct.unpack_from("<H", data, ne + 0x32)[0]
    resident = read_names(data, ne + resident_at)
    nonresident = read_names(data, nonresident_at)
    lines = [f"module {resident[0][0]}", f"description {nonresident[0][0]}",
             f"kind {'library' if flags & LIBRARY else 'program'}",
             f"resources {'none' if resources_at == resident_at else 'present'}",
             f"entry segment {cs}"]
    segment_flags = {}
    imports = {}
    module_names = []
    for i in range(refs):
        offset = struct.unpack_from("<H", data, ne + refs_at + 2 * i)[0]
        module_names.append(counted(data, ne + imported_at + offset)[0])
    for number in range(1, count + 1):
        sector, length, seg_flags, _ = struct.unpack_from("<4H", data, ne + segments_at + 8 * (number - 1))
        segment_flags[number] = seg_flags
        kind = "data" if seg_flags & SEG_DATA else "code"
        lines.append(f"segment {number} {kind} {'moveable' if seg_flags & SEG_MOVEABLE else 'fixed'}"
                     + (" automatic-data" if number == autodata else ""))
        if seg_flags & SEG_RELOCINFO:
            at = (sector << shift) + length
            for r in range(struct.unpack_from("<H", data, at)[0]):
                _, target, _, first, second = struct.unpack_from("<BBHHH", data, at + 2 + 8 * r)
                if target & 3 == 1:
                    imports.setdefault(module_names[first - 1], set()).add(second)
    # Entries, by ordinal.
    at = ne + entries_at
    ordinal = 1
    entries = {}
    while data[at]:
        n, kind = data[at], data[at + 1]
        at += 2
        for _ in range(n):
            if kind == 0:
                pass
            elif kind == 0xFF:
                entries[ordinal] = data[at + 3]
                at += 6
            else:
                entries[ordinal] = kind
                at += 3
            ordinal += 1
    for ordinal in sorted(entries):
        names = [(n, "resident") for n, o in resident[1:] if o == ordinal]
        names += [(n, "non-resident") for n, o in nonresident[1:] if o == ordinal]
        for name, where in names or [("(no name)", "")]:
            segment = entries[ordinal]
            fixed = "fixed" if not segment_flags[segment] & SEG_MOVEABLE else "moveable"
            lines.append(f"export @{ordinal} {name} {where} segment {segment} {fixed}")
    named = {o for n, o in resident[1:] + nonresident[1:]}
    for ordinal in sorted(named - set(entries)):
        lines.append(f"name without entry @{ordinal}")
    for name in module_names:
        lines.append(f"import {name} " + " ".join(str(o) for o in sorted(imports.get(name, ()))))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 4 and argv[1] == "build":
        with open(argv[2], "rb") as f:
            module = read_flat(f.read())
        with open(argv[3], "wb") as f:
            f.write(build(module))
    elif len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            sys.stdout.write(dump(f.read()))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
