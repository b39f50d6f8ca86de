#!/usr/bin/env python3
"""tavr_inspect: an independent reader of tavr books and Palm databases.

It checks the bytes a book writer produced against the layout of the format,
written down here on its own (it shares no code with the writer), and prints
a JSON summary. The exit status is 0 when nothing was wrong, 1 when a
violation was found (each one is listed under "violations"), 2 on bad usage
or an unreadable file.

    tavr_inspect.py BOOK.tavr [--dump-text FILE]
    tavr_inspect.py --text-db TEXT.pdb --compression N --record-size N
                    [--trailing-flags F] [--code-page CP] [--dump-text FILE]
                    [--huffdic-db HUFFDIC.pdb]
    tavr_inspect.py --index-db INDEX.pdb

A book is checked whole: the Palm database container, record 0 (the
PalmDOC-style header, the book header, the extended header and the full
name) and the text records. --text-db reads a temporary text database
instead, whose records are all text records; the settings that record 0
would give come from the options.

Text records: the trailing entries named by the flags are taken off the end
of each record, the rest is decoded (stored, PalmDOC or huffdic), and each
PalmDOC record is encoded again with this reader's own encoder, which must
give the same bytes. Huffdic books: the HUFF record's code tables (the
big-endian and little-endian copies must agree), the CDIC dictionary records
and every text record decoded through them, its encoded entries nested at
most 16 levels deep (the deepest nesting of the book is reported as
"deepest_nesting"); the DATP records must give each
text record's decoded length, their offsets and totals must add up, and the
lengths must sum to the text length. With --text-db, --huffdic-db names a
database holding the HUFF record and then the CDIC records. --index-db reads a database of index records: each master
record, its data records (entries decoded through the TAGX table to keys
and tag values, checked against the IDXT offsets and the master entries),
its string records and its companion index, one index after another; a
book's index records (between the text and the first image record) are
read the same way and listed under "indexes". UTF-8
books must carry the characters that run over a record end
in the multibyte entry; page breaks are decoded back into text positions,
and the position entries into the index entries each text record lists.
Standard library only.
"""

import argparse
import json
import struct
import sys

END_MARKER = b"\xe9\x8e\x0d\x0a"


class Report:
    """Collects findings; every violation is one line of text."""

    def __init__(self):
        self.violations = []

    def fail(self, text):
        self.violations.append(text)

    def check(self, condition, text):
        if not condition:
            self.fail(text)
        return condition


def be16(data, offset):
    return struct.unpack_from(">H", data, offset)[0]


def be32(data, offset):
    return struct.unpack_from(">I", data, offset)[0]


# ---------------------------------------------------------------------------
# The Palm database container.

def read_container(data, report):
    """The header fields and the records (as byte strings) of a database."""
    if len(data) < 78:
        report.fail("file of %d bytes is shorter than the 78-byte header" % len(data))
        return None
    name_field = data[0:32]
    nul = name_field.find(b"\0")
    report.check(0 <= nul <= 31, "name field holds no NUL within its first 32 bytes")
    if nul >= 0:
        report.check(name_field[nul:] == b"\0" * (32 - nul), "name field not NUL-filled after the name")
    header = {
        "name": name_field[: nul if nul >= 0 else 32].decode("latin-1"),
        "attributes": be16(data, 32),
        "version": be16(data, 34),
        "created": be32(data, 36),
        "modified": be32(data, 40),
        "backup": be32(data, 44),
        "modification_number": be32(data, 48),
        "app_info": be32(data, 52),
        "sort_info": be32(data, 56),
        "type": data[60:64].decode("latin-1"),
        "creator": data[64:68].decode("latin-1"),
        "seed": be32(data, 68),
        "next_record_list": be32(data, 72),
        "count": be16(data, 76),
    }
    report.check(header["next_record_list"] == 0, "nextRecordListID is not 0")
    n = header["count"]
    list_end = 78 + 8 * n
    if list_end + 2 > len(data):
        report.fail("entry list of %d records runs past the end of the file" % n)
        return None
    report.check(data[list_end : list_end + 2] == b"\0\0", "the two bytes after the entry list are not zero")
    offsets, attributes, ids = [], [], []
    for i in range(n):
        entry = 78 + 8 * i
        offsets.append(be32(data, entry))
        attributes.append(data[entry + 4])
        ids.append((data[entry + 5] << 16) | (data[entry + 6] << 8) | data[entry + 7])
    if n:
        report.check(offsets[0] == list_end + 2, "record 0 starts at %d, not right after the entry list (%d)" % (offsets[0], list_end + 2))
    records = []
    for i in range(n):
        start = offsets[i]
        end = offsets[i + 1] if i + 1 < n else len(data)
        if not report.check(list_end + 2 <= start <= end <= len(data), "record %d lies at %d..%d, outside the record area" % (i, start, end)):
            return None
        records.append(data[start:end])
    if n == 0:
        report.check(len(data) == 80, "a database without records is %d bytes, not 80" % len(data))
    report.check(len(set(ids)) == len(ids), "unique ids repeat")
    report.check(all(a == 0 for a in attributes), "a record attribute byte is not 0")
    if ids:
        report.check(header["seed"] > max(ids), "uniqueIDSeed %d is not above the largest id %d" % (header["seed"], max(ids)))
    header["ids"] = ids
    header["sizes"] = [len(r) for r in records]
    return header, records


# ---------------------------------------------------------------------------
# PalmDOC: the decoder, and the encoder whose output the writer must match.

def palmdoc_decode(data):
    """The text of one PalmDOC record; raises ValueError on a broken record."""
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i]
        i += 1
        if 1 <= c <= 8:
            if i + c > len(data):
                raise ValueError("literal run of %d bytes cut short" % c)
            out += data[i : i + c]
            i += c
        elif c < 0x80:
            out.append(c)
        elif c >= 0xC0:
            out += b" "
            out.append(c ^ 0x80)
        else:
            if i >= len(data):
                raise ValueError("back reference cut short")
            code = (c << 8) | data[i]
            i += 1
            distance = (code >> 3) & 0x7FF
            length = (code & 7) + 3
            if distance == 0 or distance > len(out):
                raise ValueError("back reference %d bytes back at text position %d" % (distance, len(out)))
            for _ in range(length):
                out.append(out[-distance])
    return bytes(out)


def palmdoc_encode(text):
    """The encoder as the format's writer defines it: greedy matches of 3 to
    10 bytes at the lowest position of a 2,047-byte window, space merging,
    then the escaped literals merged in runs of up to 8."""
    n = len(text)
    tokens = bytearray()
    pending_space = False

    def literal(c):
        nonlocal pending_space
        if pending_space:
            pending_space = False
            if 0x40 <= c <= 0x7F:
                tokens.append(c ^ 0x80)
                return
            tokens.append(0x20)
        elif c == 0x20:
            pending_space = True
            return
        if 1 <= c <= 8 or c >= 0x80:
            tokens.append(1)
        tokens.append(c)

    def find(window_start, p, b):
        # Lowest position in [window_start, p] whose next b - p bytes equal
        # text[p:b] (they may run on past p); p itself always matches.
        return text.find(text[p:b], window_start, b)

    p, b, w, f = 0, 1, 0, 0
    while p < n:
        if p - w > 2047:
            w = p - 2047
        m = b - p
        found = find(w, p, b)
        if found != p and m <= 10 and b != n:
            f, w, b = found, found, b + 1
            continue
        if m >= 4:
            if pending_space:
                tokens.append(0x20)
                pending_space = False
            code = 8 * (p - f) + m - 4
            tokens.append(0x80 + (code >> 8))
            tokens.append(code & 0xFF)
            p = b - 1
        else:
            literal(text[p])
            p += 1
        w = 0
        if b != n:
            b += 1
    if pending_space:
        tokens.append(0x20)

    # Second pass: 0x01 x 0x01 y ... becomes 0x0N x y ..., at most 8 bytes.
    out = bytearray()
    i = 0
    while i < len(tokens):
        c = tokens[i]
        if 0x80 <= c <= 0xBF:
            out += tokens[i : i + 2]
            i += 2
        elif c == 1:
            count_at = len(out)
            out += tokens[i : i + 2]
            i += 2
            while i < len(tokens) and tokens[i] == 1 and out[count_at] < 8:
                out[count_at] += 1
                out.append(tokens[i + 1])
                i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


# ---------------------------------------------------------------------------
# Trailing entries of text records.

def read_size_trailer(record, end):
    """The value of the size trailer that ends at `end`, read backwards: 7-bit
    groups, least significant at the end, the first byte marked with 0x80."""
    value = 0
    for k in range(4):
        if end - 1 - k < 0:
            return None, 0
        byte = record[end - 1 - k]
        value |= (byte & 0x7F) << (7 * k)
        if byte & 0x80:
            return value, k + 1
    return None, 0


def read_forward_varints(data):
    """Numbers of 7-bit groups, most significant first, 0x80 on the last."""
    values, value = [], 0
    for byte in data:
        value = (value << 7) | (byte & 0x7F)
        if byte & 0x80:
            values.append(value)
            value = 0
    return values, not data or bool(data[-1] & 0x80)


def decode_position_entry(data):
    """The index entries a text record's position entry lists, as [index,
    entry] pairs in their order. Each command is a forward number whose low
    bits mark what follows it: 2 the index number (the entry is the number
    / 8), else the entry differs from the previous one by the number / 16
    (backwards with 8); 4 a run byte counting the consecutive entries the
    command stands for; 1 a position (relative to the record) after it."""
    pairs = []
    at, index, entry = 0, None, None

    def number():
        nonlocal at
        value = 0
        for k in range(5):
            need(at < len(data), "position entry ends inside a number")
            byte = data[at]
            at += 1
            value = (value << 7) | (byte & 0x7F)
            if byte & 0x80:
                return value
        raise LayoutError("position entry number longer than 5 bytes")

    while at < len(data):
        value = number()
        marks = value & 7
        if marks & 2:
            entry = value >> 3
            index = number()
        else:
            need(entry is not None, "position entry starts without an index")
            entry = entry - (value >> 4) if value & 8 else entry + (value >> 4)
        run = 1
        if marks & 4:
            need(at < len(data), "position entry ends before a run byte")
            run = data[at]
            at += 1
            need(run >= 2, "run byte %d" % run)
        for k in range(run):
            pairs.append([index, entry + k])
        entry += run - 1
        if marks & 1:
            number()
    return pairs


def split_trailing_entries(record, flags, report, index):
    """(stored data, multibyte entry, {bit: entry}) of one text record."""
    end = len(record)
    entries = {}
    for bit in range(1, 32):
        if not flags & (1 << bit):
            continue
        size, trailer_length = read_size_trailer(record, end)
        if size is None or size < trailer_length or size > end:
            report.fail("text record %d: entry of bit %d has no valid size trailer" % (index, bit))
            return record, b"", entries
        # The trailer is as short as its value allows.
        groups = 1
        while size >= (1 << (7 * groups)):
            groups += 1
        report.check(groups == trailer_length, "text record %d: size trailer of bit %d is %d bytes for the value %d" % (index, bit, trailer_length, size))
        entries[bit] = record[end - size : end - trailer_length]
        end -= size
    multibyte = b""
    if flags & 1:
        if end < 1:
            report.fail("text record %d: no room for the multibyte entry" % index)
            return record[:0], b"", entries
        size = (record[end - 1] & 0x0F) + 1
        if size > end:
            report.fail("text record %d: multibyte entry of %d bytes is longer than the record" % (index, size))
            return record[:0], b"", entries
        multibyte = record[end - size : end]
        end -= size
    return record[:end], multibyte, entries


def continuation_run(text, start, limit=3):
    count = 0
    while start + count < len(text) and count < limit and (text[start + count] & 0xC0) == 0x80:
        count += 1
    return count


# ---------------------------------------------------------------------------
# Text records.

def check_text_records(records, settings, report, dump):
    """Decodes and checks the text records; returns the summary."""
    compression = settings["compression"]
    record_size = settings["record_size"]
    flags = settings["trailing_flags"]
    summary = {"records": len(records), "compression": compression, "record_size": record_size}
    huffdic = settings.get("huffdic")
    if compression not in (1, 2) and not (compression == 17480 and huffdic):
        summary["note"] = "compression %d is not decoded" % compression
        return summary
    expanded = {}
    deepest = 0
    pieces, multibyte_entries, break_entries, position_sizes, position_lists = [], [], [], [], []
    reencoded = 0
    for i, record in enumerate(records):
        stored, multibyte, entries = split_trailing_entries(record, flags, report, i)
        if compression == 2:
            try:
                text = palmdoc_decode(stored)
            except ValueError as error:
                report.fail("text record %d: %s" % (i, error))
                text = b""
            if settings["reencode"]:
                again = palmdoc_encode(text)
                if report.check(again == stored, "text record %d: PalmDOC bytes differ from the reference encoding (%d against %d bytes)" % (i, len(stored), len(again))):
                    reencoded += 1
        elif compression == 17480:
            try:
                text, nesting = huffdic_decode(stored, huffdic[0], huffdic[1], expanded)
                deepest = max(deepest, nesting)
            except ValueError as error:
                report.fail("text record %d: %s" % (i, error))
                text = b""
        else:
            text = stored
        if compression == 17480:
            # A record ends before the code that would take it past the size.
            report.check(0 < len(text) <= record_size, "text record %d decodes to %d bytes" % (i, len(text)))
        elif i + 1 < len(records):
            report.check(len(text) == record_size, "text record %d holds %d bytes, not the record size %d" % (i, len(text), record_size))
        else:
            report.check(0 < len(text) <= record_size, "last text record holds %d bytes" % len(text))
        pieces.append(text)
        multibyte_entries.append(multibyte)
        break_entries.append(entries.get(2))
        position_sizes.append(len(entries[1]) if 1 in entries else None)
        if 1 in entries:
            try:
                position_lists.append(decode_position_entry(entries[1]))
            except LayoutError as error:
                report.fail("text record %d: %s" % (i, error))
                position_lists.append([])
    text = b"".join(pieces)
    summary["text_length"] = len(text)
    if compression == 17480:
        # Levels of encoded entries below a text record, the deepest in the
        # book (records that did not decode are not counted).
        summary["deepest_nesting"] = deepest
    summary["lengths"] = [len(piece) for piece in pieces]
    if compression == 2 and settings["reencode"]:
        summary["reencoded"] = reencoded
    if settings.get("text_length") is not None:
        report.check(len(text) == settings["text_length"], "text records decode to %d bytes, the header says %d" % (len(text), settings["text_length"]))

    starts = [0]
    for piece in pieces:
        starts.append(starts[-1] + len(piece))
    if flags & 1:
        check_multibyte_entries(text, starts, multibyte_entries, report)
    if flags & 4:
        summary["breaks"] = decode_break_entries(starts, break_entries, report)
    if flags & 2:
        summary["position_entry_bytes"] = sum(s for s in position_sizes if s)
        summary["positions"] = position_lists
    if dump:
        with open(dump, "wb") as out:
            out.write(text)
    return summary


def check_multibyte_entries(text, starts, entries, report):
    """Each entry copies the continuation bytes after its record's end (at
    most 3) and counts, in its last byte, those at the record's start (high
    nibble) and those copied (low nibble)."""
    for i, entry in enumerate(entries):
        if not entry:
            report.fail("text record %d: empty multibyte entry" % i)
            continue
        count_byte = entry[-1]
        copied = entry[:-1]
        start, end = starts[i], starts[i + 1]
        expected_copy = text[end : end + continuation_run(text, end)]
        report.check(copied == expected_copy, "text record %d: multibyte entry copies %r, the text continues with %r" % (i, copied, expected_copy))
        report.check(count_byte & 0x0F == len(copied), "text record %d: multibyte count %d for %d copied bytes" % (i, count_byte & 0x0F, len(copied)))
        report.check(count_byte >> 4 == continuation_run(text, start), "text record %d: multibyte entry counts %d continuation bytes at its start, the text has %d" % (i, count_byte >> 4, continuation_run(text, start)))


def decode_break_entries(starts, entries, report):
    """Text positions of the page breaks: each number is a distance in units
    of 8 bytes from the previous reference, which starts at the record's
    start."""
    positions = []
    for i, entry in enumerate(entries):
        if entry is None:
            continue
        values, complete = read_forward_varints(entry)
        report.check(complete, "text record %d: break entry ends inside a number" % i)
        reference = starts[i]
        for value in values:
            reference += 8 * value
            report.check(reference < starts[i + 1] + 8, "text record %d: break at %d lies beyond the record" % (i, reference))
            positions.append(reference)
    return positions


# ---------------------------------------------------------------------------
# Huffdic: the HUFF code tables, the CDIC dictionary and the decoder.

HUFF_SIZE = 2584
HUFF_OFFSETS = (24, 1048, 1304, 2328)
CDIC_LIMIT = 61440
# Reading systems expand encoded entries recursively with a small fixed
# depth; a book whose entries nest deeper than this does not open in all of
# them.
MOST_NESTING = 16


class HuffdicBroken(ValueError):
    pass


class HuffdicTooDeep(ValueError):
    pass


def read_huff(record, report):
    """(table 1, [(minimum, maximum) for lengths 1..32]) from the
    little-endian copies; the big-endian tables must hold the same words."""
    if not report.check(len(record) == HUFF_SIZE and record[:4] == b"HUFF", "HUFF record: %d bytes starting %r" % (len(record), record[:4])):
        return None
    report.check(be32(record, 4) == 24, "HUFF header length %d, not 24" % be32(record, 4))
    offsets = struct.unpack_from(">4I", record, 8)
    if not report.check(offsets == HUFF_OFFSETS, "HUFF table offsets %r" % (offsets,)):
        return None
    table1 = struct.unpack_from(">256I", record, offsets[0])
    table2 = struct.unpack_from(">64I", record, offsets[1])
    table3 = struct.unpack_from("<256I", record, offsets[2])
    table4 = struct.unpack_from("<64I", record, offsets[3])
    report.check(table1 == table3, "HUFF tables 1 and 3 differ")
    report.check(table2 == table4, "HUFF tables 2 and 4 differ")
    pairs = [None] + [(table4[2 * k], table4[2 * k + 1]) for k in range(32)]
    return table3, pairs


def read_cdic(records, report):
    """The dictionary in symbol order: (literal, data) per entry."""
    entries, total, bits = [], None, None
    for k, record in enumerate(records):
        where = "CDIC record %d" % k
        if not report.check(len(record) >= 16 and record[:4] == b"CDIC", "%s does not start with CDIC" % where):
            return None
        report.check(be32(record, 4) == 16, "%s: header length %d" % (where, be32(record, 4)))
        report.check(len(record) % 4 == 0 and len(record) < CDIC_LIMIT, "%s is %d bytes" % (where, len(record)))
        if k == 0:
            total, bits = be32(record, 8), be32(record, 12)
            if not report.check(bits < 16, "CDIC b = %d" % bits):
                return None
        report.check(be32(record, 8) == total and be32(record, 12) == bits, "%s: entry count or b differs from the first record" % where)
        slots = 1 << bits
        here = min(slots, total - len(entries))
        if not report.check(here > 0 and 16 + 2 * slots <= len(record), "%s: no room for its %d offsets" % (where, slots)):
            return None
        for j in range(here):
            at = 16 + be16(record, 16 + 2 * j)
            if not report.check(at + 2 <= len(record) and at % 2 == 0, "%s: entry %d at %d" % (where, j, at)):
                return None
            word = be16(record, at)
            size = word & 0x7FFF
            if not report.check(at + 2 + size <= len(record), "%s: entry %d runs past the record" % (where, j)):
                return None
            entries.append((bool(word & 0x8000), record[at + 2 : at + 2 + size]))
    if total is not None:
        report.check(len(entries) == total, "CDIC records hold %d entries, their headers say %d" % (len(entries), total))
    return {"entries": entries, "total": total or 0, "bits": bits or 0}


def huffdic_decode(data, tables, dictionary, expanded, depth=0):
    """(text, nesting) of a record (or of an encoded entry at level `depth`):
    codes most significant bit first; for the next 32 bits w the first-byte
    word gives a length and, when terminal, the maximum code; otherwise the
    length grows while the top bits are below the minimum code of that
    length. The symbol is the maximum code minus the code. Decoding stops
    where the next code is longer than the bits left; what is left must be
    zero padding of less than a byte. `nesting` counts the levels of encoded
    entries below the data; `expanded` keeps each entry's (text, nesting)."""
    table1, pairs = tables
    entries = dictionary["entries"]
    total_bits = 8 * len(data)
    padded = data + b"\0" * 5
    position = 0
    out = bytearray()
    nesting = 0
    while True:
        left = total_bits - position
        if left == 0:
            break
        byte, shift = divmod(position, 8)
        w = (int.from_bytes(padded[byte : byte + 5], "big") >> (8 - shift)) & 0xFFFFFFFF
        word = table1[w >> 24]
        length = word & 31
        if length == 0:
            raise HuffdicBroken("table 1 gives length 0 for first byte %d" % (w >> 24))
        if word & 0x80:
            maximum = word >> 8
        else:
            while length <= 32 and (w >> (32 - length)) < pairs[length][0]:
                length += 1
            if length > 32:
                raise HuffdicBroken("no code length fits bits %08x" % w)
            maximum = pairs[length][1]
        if length > left:
            if left >= 8 or w >> (32 - left):
                raise HuffdicBroken("%d bits left after the last code" % left)
            break
        code = w >> (32 - length)
        symbol = maximum - code
        if not 0 <= symbol < len(entries):
            raise HuffdicBroken("symbol %d of %d entries" % (symbol, len(entries)))
        position += length
        literal, entry = entries[symbol]
        if literal:
            out += entry
            continue
        if symbol not in expanded:
            if depth + 1 > MOST_NESTING:
                raise HuffdicTooDeep("entries nested more than %d deep" % MOST_NESTING)
            expanded[symbol] = huffdic_decode(entry, tables, dictionary, expanded, depth + 1)
        text, below = expanded[symbol]
        if depth + 1 + below > MOST_NESTING:
            raise HuffdicTooDeep("entries nested more than %d deep" % MOST_NESTING)
        if not text:
            raise HuffdicBroken("encoded entry %d gives no text" % symbol)
        nesting = max(nesting, 1 + below)
        out += text
    return bytes(out), nesting


def check_datp(records, lengths, text_length, report):
    """DATP records: per text record its uncompressed length, an absolute
    offset every 16 entries, and in the first record the running total at the
    end of each DATP record."""
    n = len(records)
    per_record = 27312
    summary = {"records": n, "entries": 0}
    expected_n = (len(lengths) + per_record - 1) // per_record
    report.check(n == expected_n, "%d DATP records for %d text records, not %d" % (n, len(lengths), expected_n))
    totals, offset, k0 = [], 0, 0
    for k, record in enumerate(records):
        where = "DATP record %d" % k
        if not report.check(len(record) >= 12 and record[:4] == b"DATP" and be32(record, 4) == 12, "%s has no DATP header" % where):
            return summary
        report.check(record[8] == n and record[9] == 4, "%s: count %d and shift %d" % (where, record[8], record[9]))
        d = be16(record, 10)
        e = (d + 15) // 16
        size = (4 * n + 4 * e + 2 * d + 12 + 3) // 4 * 4
        if not report.check(len(record) == size, "%s is %d bytes, not %d" % (where, len(record), size)):
            return summary
        table = 12 + (4 * n if k == 0 else 0)
        starts = struct.unpack_from(">%dI" % e, record, table)
        values = struct.unpack_from(">%dH" % d, record, table + 4 * e)
        for j, value in enumerate(values):
            if j % 16 == 0:
                report.check(starts[j // 16] == offset, "%s: entry %d starts at %d, the lengths before add up to %d" % (where, j, starts[j // 16], offset))
            i = k0 + j
            if i < len(lengths):
                report.check(value == lengths[i] & 0xFFFF, "%s: text record %d has length %d, it decodes to %d" % (where, i + 1, value, lengths[i]))
                offset += lengths[i]
        k0 += d
        totals.append(offset)
    if records and len(records[0]) >= 12 + 4 * n:
        first = list(struct.unpack_from(">%dI" % n, records[0], 12))
        report.check(first == totals, "DATP totals %r, not %r" % (first, totals))
    report.check(k0 == len(lengths), "DATP records hold %d lengths for %d text records" % (k0, len(lengths)))
    report.check(offset == text_length, "DATP lengths add up to %d, the text is %d bytes" % (offset, text_length))
    summary["entries"] = k0
    summary["total"] = offset
    return summary


# ---------------------------------------------------------------------------
# Record 0.

RECORD0_FIELDS = [
    # offset, name
    (24, "book_type"), (28, "code_page"), (32, "unique_id"), (36, "version"),
    (40, "index_slot_1"), (44, "index_slot_4"), (48, "index_slot_5"), (52, "index_slot_2"),
    (56, "index_slot_7"), (60, "index_slot_8"), (64, "index_slot_9"), (68, "index_slot_10"),
    (72, "index_slot_11"), (76, "index_slot_3"), (80, "first_non_text"), (84, "full_name_offset"),
    (88, "full_name_length"), (92, "locale"), (96, "input_language"), (100, "output_language"),
    (104, "minimum_version"), (108, "first_image"), (112, "huff_record"), (116, "huff_count"),
    (120, "datp_record"), (124, "datp_count"), (128, "header_flags"), (164, "index_slot_6"),
    (168, "fixed_168"), (192, "fdst_record"), (196, "flow_sections"), (200, "fcis_record"),
    (204, "fcis_count"), (208, "flis_record"), (212, "flis_count"), (224, "merged_record"),
    (228, "merged_count"), (232, "index_slot_13"), (236, "fixed_236"), (240, "trailing_flags"),
    (244, "index_slot_12"),
]
ZERO_RANGES = [(2, 4), (12, 16), (132, 164), (172, 192), (216, 224)]


def read_record0(record, report):
    if not report.check(len(record) >= 248, "record 0 is %d bytes, shorter than its 248-byte header" % len(record)):
        return None
    fields = {
        "compression": be16(record, 0),
        "text_length": be32(record, 4),
        "text_records": be16(record, 8),
        "record_size": be16(record, 10),
        "magic": record[16:20].decode("latin-1"),
        "header_length": be32(record, 20),
    }
    for offset, name in RECORD0_FIELDS:
        fields[name] = be32(record, offset)
        # Record numbers and slots that may be "none" read as -1.
        if fields[name] == 0xFFFFFFFF and name != "unique_id":
            fields[name] = -1
    for start, end in ZERO_RANGES:
        report.check(record[start:end] == b"\0" * (end - start), "record 0 bytes %d..%d are not zero" % (start, end - 1))
    report.check(fields["compression"] in (1, 2, 17480), "compression code %d" % fields["compression"])
    report.check(fields["magic"] == "TAVR", "magic %r, not 'TAVR'" % fields["magic"])
    report.check(fields["header_length"] == 232, "header length %d, not 232" % fields["header_length"])
    report.check(4 <= fields["version"] <= 7, "file format version %d" % fields["version"])
    report.check(fields["minimum_version"] == fields["version"], "minimum version differs from the version")
    report.check(fields["fixed_168"] == -1 and fields["fixed_236"] == -1, "offsets 168 and 236 are not -1")
    report.check(fields["header_flags"] & 0x10, "header flags lack 0x10")
    report.check(fields["code_page"] in (1252, 65001), "text code page %d" % fields["code_page"])

    position = 248
    exth = []
    if fields["header_flags"] & 0x40:
        exth, position = read_exth(record, 248, report)
    fields["exth"] = exth
    name_offset, name_length = fields["full_name_offset"], fields["full_name_length"]
    report.check(name_offset == position, "full name at %d, the extended header ends at %d" % (name_offset, position))
    if report.check(name_offset + name_length <= len(record), "full name runs past record 0"):
        fields["full_name"] = record[name_offset : name_offset + name_length].decode("latin-1")
        padded = (name_length + 2 + 3) // 4 * 4
        tail = record[name_offset + name_length :]
        report.check(len(tail) == padded - name_length + 2048, "record 0 ends %d bytes after the full name, not %d" % (len(tail), padded - name_length + 2048))
        report.check(tail == b"\0" * len(tail), "bytes after the full name are not zero")
    return fields


def read_exth(record, start, report):
    """The extended-header records and the offset just past the block."""
    if not report.check(record[start : start + 4] == b"EXTH", "header flag 0x40 without 'EXTH' at %d" % start):
        return [], start
    length, count = be32(record, start + 4), be32(record, start + 8)
    report.check(length % 4 == 0, "extended header length %d is not a multiple of 4" % length)
    if not report.check(start + length <= len(record), "extended header runs past record 0"):
        return [], start
    entries = []
    position = start + 12
    for k in range(count):
        if not report.check(position + 8 <= start + length, "extended header record %d runs past the block" % k):
            break
        kind, size = be32(record, position), be32(record, position + 4)
        if not report.check(8 <= size and position + size <= start + length, "extended header record %d has length %d" % (k, size)):
            break
        data = record[position + 8 : position + size]
        entry = {"type": kind, "length": size - 8, "hex": data.hex()}
        if size == 12:
            entry["value"] = be32(data, 0)
        entries.append(entry)
        position += size
    report.check(length - (position - start) < 4, "extended header has %d unused bytes" % (length - (position - start)))
    report.check(record[position : start + length] == b"\0" * (start + length - position), "extended header padding is not zero")
    return entries, start + length


# ---------------------------------------------------------------------------
# Layout records: FDST, FLIS, FCIS.

class LayoutError(Exception):
    pass


def need(condition, text):
    if not condition:
        raise LayoutError(text)


def read_flis_tree(record, offset, names, top=True, depth=0):
    """A tree of the FLIS form at `offset`: (node, bytes). A node is
    {"name", "children"}."""
    need(depth < 300, "FLIS tree nested too deeply")
    need(offset + 12 <= len(record), "FLIS node at %d runs past the record" % offset)
    flags, ident = be16(record, offset), be16(record, offset + 2)
    value, name_offset = be32(record, offset + 4), be32(record, offset + 8)
    if top:
        need(flags & ~0x41 == 0 and ident == 0 and value == 0, "FLIS top node carries flags, identifier or value")
    name = ""
    if name_offset != 0xFFFFFFFF:
        need(name_offset + 2 <= len(record), "FLIS name offset %d outside the record" % name_offset)
        length = be16(record, name_offset)
        need(name_offset + 2 + length <= len(record), "FLIS name at %d runs past the record" % name_offset)
        name = record[name_offset + 2 : name_offset + 2 + length].decode("latin-1")
        names.add(name)
    size = 12
    children = []
    if flags & 1:
        need(offset + 16 <= len(record), "FLIS child header runs past the record")
        count, words = be16(record, offset + 12), be16(record, offset + 14)
        size += 4
        child_bytes = 0
        for _ in range(count):
            child, used = read_flis_tree(record, offset + size + child_bytes, names, False, depth + 1)
            children.append(child)
            child_bytes += used
        need(child_bytes == 4 * words, "FLIS child header counts %d words, the children take %d bytes" % (words, child_bytes))
        size += child_bytes
        need(count > 0, "FLIS node marked with children has none")
    else:
        need(not flags & 0x40, "FLIS leaf marked 0x0040")
    return {"name": name, "children": children}, size


def read_fcis_form(record, offset, node, sections, leaves, depth=0):
    """Bytes of the FCIS form of `node` at `offset`; collects leaf sections."""
    need(depth < 300, "FCIS form nested too deeply")
    need(offset + 4 <= len(record), "FCIS form runs past the record")
    if not node["children"]:
        section = be32(record, offset)
        need(section < sections, "frame shows section %d of %d" % (section, sections))
        leaves.append(section)
        return 4
    count, words = be16(record, offset), be16(record, offset + 2)
    need(count == len(node["children"]), "FCIS form has %d children, its FLIS tree %d" % (count, len(node["children"])))
    used = 0
    for child in node["children"]:
        used += read_fcis_form(record, offset + 4 + used, child, sections, leaves, depth + 1)
    need(used == 4 * words, "FCIS child header counts %d words, the forms take %d bytes" % (words, used))
    return 4 + used


def check_layout(record0, records, report):
    summary = {}
    try:
        fdst, flis, fcis = record0["fdst_record"], record0["flis_record"], record0["fcis_record"]
        nflis, nfcis, nsections = record0["flis_count"], record0["fcis_count"], record0["flow_sections"]
        need(nflis > 0, "FCIS records without FLIS records")
        need(flis + nflis == fcis and fcis + nfcis <= len(records), "FLIS and FCIS records are not back to back")
        if fdst != -1:
            need(fdst < flis, "FDST records do not come before the FLIS records")
            sections, per = [], None
            for r in range(fdst, flis):
                rec = records[r]
                need(rec[:4] == b"FDST" and be32(rec, 4) == 12, "record %d is no FDST record" % r)
                per = be32(rec, 8) if per is None else per
                need(be32(rec, 8) == per and len(rec) >= 12 + 8 * per, "FDST record %d holds %d slots, not %d" % (r, be32(rec, 8), per))
                for k in range(per):
                    sections.append((be32(rec, 12 + 8 * k), be32(rec, 16 + 8 * k)))
            k = flis - fdst
            need(per * (k - 1) < nsections <= per * k, "%d sections in %d FDST records of %d slots" % (nsections, k, per))
            for start, end in sections[:nsections]:
                need(start <= end, "section %d..%d ends before it starts" % (start, end))
            summary["section_list"] = [list(x) for x in sections[:nsections]]
        else:
            need(nsections == 1, "%d flow sections without FDST records" % nsections)
        need(records[flis][:4] == b"FLIS", "record %d is no FLIS record" % flis)
        first = records[fcis]
        need(first[:4] == b"FCIS" and be32(first, 4) == 20, "record %d is no FCIS record" % fcis)
        bits = be32(first, 8)
        need(bits == 16, "FCIS offset bits %d, not 16" % bits)
        table = [be32(first, 20 + 4 * k) for k in range(nfcis)]
        runs, trees, entries, names = [], set(), set(), set()
        previous = 0
        for k in range(nfcis):
            rec = records[fcis + k]
            need(rec[:4] == b"FCIS" and be32(rec, 8) == bits, "record %d is no FCIS record" % (fcis + k))
            count, flag = be32(rec, 12), be32(rec, 16)
            need(flag in (0, 1), "FCIS flag %d" % flag)
            pairs = 20 + (4 * nfcis if k == 0 else 0)
            need(pairs + 8 * count <= len(rec), "FCIS record %d: run list runs past the record" % k)
            for j in range(count):
                position, location = be32(rec, pairs + 8 * j), be32(rec, pairs + 8 * j + 4)
                need(position >= previous, "FCIS runs go back from %d to %d" % (previous, position))
                previous = position
                need(location >> bits == k, "FCIS run at %d points into another record" % position)
                entry = location & ((1 << bits) - 1)
                need(pairs + 8 * count <= entry < len(rec), "FCIS entry at %d outside the entries" % entry)
                entries.add((k, entry))
                tree_location = be32(rec, entry)
                flis_record, flis_offset = tree_location >> bits, tree_location & ((1 << bits) - 1)
                need(flis_record < nflis, "FCIS entry points at FLIS record %d of %d" % (flis_record, nflis))
                trees.add((flis_record, flis_offset))
                tree, _ = read_flis_tree(records[flis + flis_record], flis_offset, names)
                need(tree["children"], "a frameset tree without frames")
                leaves = []
                used = read_fcis_form(rec, entry + 4, tree, nsections, leaves)
                if flag:
                    need(entry + 4 + used + 4 <= len(rec), "FCIS entry lacks its top-level value")
                runs.append([position, leaves])
            if k + 1 < nfcis:
                nxt = records[fcis + k + 1]
                nxt_first = be32(nxt, 20) if be32(nxt, 12) else None
                need(nxt_first is None or table[k] == nxt_first, "FCIS table: record %d ends at %d, the next begins at %d" % (k, table[k], nxt_first))
            else:
                need(table[k] == record0["text_length"] or table[k] >= previous, "FCIS table ends at %d" % table[k])
        summary["layout_runs"] = runs
        summary["distinct_trees"] = len(trees)
        summary["distinct_entries"] = len(entries)
        summary["frame_names"] = sorted(names)
    except (LayoutError, struct.error, IndexError) as error:
        report.fail("layout records: %s" % error)
    return summary


# ---------------------------------------------------------------------------

# ---------------------------------------------------------------------------
# Index records (INDX): a master record, its data records, its string
# records and the records of its companion index, one index after another.

INDX_HEADER = 192
INDX_RECORD_LIMIT = 64504


def read_end_marked(data, at):
    """One varint of 7-bit groups, most significant first, the top bit on
    the last byte. Returns (value, next offset)."""
    value = 0
    for k in range(5):
        if at + k >= len(data):
            raise LayoutError("varint runs past the data")
        byte = data[at + k]
        value = (value << 7) | (byte & 0x7F)
        if byte & 0x80:
            return value & 0xFFFFFFFF, at + k + 1
    raise LayoutError("varint longer than 5 bytes")


def read_indx_header(record, report, where):
    need(len(record) >= INDX_HEADER and record[:4] == b"INDX", "%s: no INDX header" % where)
    fields = [be32(record, 4 * i) for i in range(INDX_HEADER // 4)]
    report.check(len(record) <= INDX_RECORD_LIMIT, "%s: %d bytes, over %d" % (where, len(record), INDX_RECORD_LIMIT))
    report.check(len(record) % 4 == 0, "%s: length %d not a multiple of 4" % (where, len(record)))
    return fields


def read_tagx(record, at):
    """The TAGX section: (tags, control byte count, end of section); each
    tag is (tag, values per group, mask, control byte index)."""
    length = be32(record, at + 4)
    control_bytes = be32(record, at + 8)
    need(length >= 12 and (length - 12) % 4 == 0 and at + length <= len(record), "TAGX length %d" % length)
    tags = []
    byte_index = 0
    ends = 0
    for k in range((length - 12) // 4):
        tag, per_group, mask, end = record[at + 12 + 4 * k : at + 16 + 4 * k]
        if end:
            need((tag, per_group, mask) == (0, 0, 0), "TAGX end marker not 0 0 0 1")
            byte_index += 1
            ends += 1
            continue
        need(mask != 0 and per_group != 0, "TAGX entry of tag %d has no mask or group size" % tag)
        tags.append((tag, per_group, mask, byte_index))
    need(length > 12 and record[at + length - 1] == 1, "TAGX does not end with an end marker")
    need(ends == control_bytes, "TAGX has %d end markers for %d control bytes" % (ends, control_bytes))
    return tags, control_bytes, at + length


def read_index_key(record, at, form):
    """A key: its length byte counts bytes (the two-byte form of 16-bit keys
    holds two per character) and characters in the single-byte form, one
    byte each, so it is the byte count in every form."""
    n = record[at]
    size = n
    need(at + 1 + size <= len(record), "key runs past the record")
    return record[at + 1 : at + 1 + size], at + 1 + size


def read_index_entry(record, at, end, tagx, form):
    """One entry of a data record: key, control bytes, extra varints, values."""
    if tagx is None:  # a plain-string table: 16-bit length and the bytes
        n = be16(record, at)
        need(at + 2 + n <= end, "string entry runs past its end")
        return {"key": record[at + 2 : at + 2 + n].hex(), "tags": {}}, at + 2 + n
    key, at = read_index_key(record, at, form)
    tags, control_bytes, _ = tagx
    control = record[at : at + control_bytes]
    at += control_bytes
    groups, sizes = [], []
    for tag, per_group, mask, byte_index in tags:
        shift = (mask & -mask).bit_length() - 1
        count = (control[byte_index] & mask) >> shift
        full = mask >> shift
        if count == full and full == 3:
            size, at = read_end_marked(record, at)
            groups.append(None)
            sizes.append(size)
        else:
            groups.append(count)
            sizes.append(None)
    values = {}
    for (tag, per_group, _, _), count, size in zip(tags, groups, sizes):
        found = []
        if count is not None:
            for _ in range(count * per_group):
                value, at = read_end_marked(record, at)
                found.append(value)
        else:
            stop = at + size
            while at < stop:
                value, at = read_end_marked(record, at)
                found.append(value)
            need(at == stop, "tag %d values overrun their byte count" % tag)
        if found:
            values[str(tag)] = found
    need(at <= end, "entry runs past the next one")
    return {"key": key.hex(), "tags": values}, at


def read_idxt(record, offset, count, where):
    need(record[offset : offset + 4] == b"IDXT", "%s: no IDXT at %d" % (where, offset))
    need(offset % 4 == 0, "%s: IDXT at %d is not aligned" % (where, offset))
    return [be16(record, offset + 4 + 2 * k) for k in range(count)]


def read_index(records, first, report):
    """The index whose master is records[first]; returns (summary, records
    used)."""
    where = "index record %d" % first
    master = records[first]
    h = read_indx_header(master, report, where)
    need(h[3] == 0 and h[4] == 2, "%s: master header words 12/16 are %d/%d" % (where, h[3], h[4]))
    name_length = h[46]
    kind = h[2]
    need(h[1] == INDX_HEADER + name_length, "%s: header length %d with a name of %d" % (where, h[1], name_length))
    form = "bytes"
    if h[41]:
        form = "narrow"
    elif h[42] or (h[7] == 65002):
        form = "wide"
    summary = {
        "kind": kind,
        "encoding": h[7] - (1 << 32) if h[7] >= 1 << 31 else h[7],
        "language": h[8] - (1 << 32) if h[8] >= 1 << 31 else h[8],
        "entries_total": h[9],
        "exact": h[40],
        "single_byte": h[41],
        "characters": h[42],
        "name": master[INDX_HEADER : INDX_HEADER + name_length].decode("latin-1"),
    }
    at = INDX_HEADER + name_length
    tagx = None
    if master[at : at + 4] == b"TAGX":
        tagx = read_tagx(master, at)
        at = tagx[2]
        summary["tagx"] = [list(t[:3]) for t in tagx[0]]
        summary["control_bytes"] = tagx[1]
    data_count = h[6]
    master_offsets = read_idxt(master, h[5], data_count, where)
    masters = []
    for k, offset in enumerate(master_offsets):
        if tagx is None:
            n = be16(master, offset)
            key, end = master[offset + 2 : offset + 2 + n], offset + 2 + n
        else:
            key, end = read_index_key(master, offset, form)
        masters.append({"key": key.hex(), "count": be16(master, end)})
    entries = []
    need(first + 1 + data_count <= len(records), "%s: %d data records claimed" % (where, data_count))
    for d in range(data_count):
        record = records[first + 1 + d]
        dwhere = "index record %d" % (first + 1 + d)
        dh = read_indx_header(record, report, dwhere)
        report.check(dh[1] == INDX_HEADER and dh[3] == 1 and dh[4] == 0 and dh[2] == kind, "%s: data header words" % dwhere)
        report.check(dh[7] == 0xFFFFFFFF and dh[8] == 0xFFFFFFFF, "%s: encoding and language are not -1" % dwhere)
        offsets = read_idxt(record, dh[5], dh[6], dwhere)
        report.check(offsets == sorted(offsets) and (not offsets or offsets[0] == INDX_HEADER), "%s: entry offsets" % dwhere)
        last = None
        for k, offset in enumerate(offsets):
            end = offsets[k + 1] if k + 1 < len(offsets) else dh[5]
            entry, stop = read_index_entry(record, offset, end, tagx, form)
            if k + 1 < len(offsets):
                report.check(stop == end, "%s: entry %d ends at %d, the next starts at %d" % (dwhere, k, stop, end))
            else:
                report.check(all(b == 0 for b in record[stop:end]), "%s: bytes after the last entry" % dwhere)
            entries.append(entry)
            last = entry["key"]
        report.check(masters[d]["key"] == last and masters[d]["count"] == len(offsets), "%s: master entry %d does not name it" % (where, d))
    report.check(len(entries) == h[9], "%s: %d entries, header says %d" % (where, len(entries), h[9]))
    used = 1 + data_count
    sections = {}
    for name, field in (("ORDT", 10), ("LIGT", 11), ("SPL1", 15), ("SPL2", 16), ("SPL4", 17), ("SPL5", 18), ("SPL3", 19), ("SPL6", 20), ("ORDT1", 43), ("ORDT2", 44)):
        offset = h[field]
        if offset:
            report.check(offset % 4 == 0, "%s: %s at %d is not aligned" % (where, name, offset))
            report.check(master[offset : offset + 4] == name[:4].encode(), "%s: no %s at %d" % (where, name, offset))
            sections[name] = offset
    if "LIGT" in sections:
        summary["ligatures"] = master[sections["LIGT"] + 4 : sections["LIGT"] + 4 + 4 * h[12]].hex()
    if "SPL3" in sections:
        o = sections["SPL3"]
        summary["rules_length"] = h[21]
        summary["classes"] = [h[22], h[23], h[24]]
        summary["spell_parameters"] = [x - (1 << 32) if x >= 1 << 31 else x for x in h[25:37]]
    summary["sections"] = sorted(sections)
    summary["masters"] = masters
    summary["entries"] = entries
    strings = []
    for k in range(h[13]):
        strings.append(records[first + used + k].hex())
    used += h[13]
    summary["string_records"] = strings
    if h[14]:
        companion, companion_used = read_index(records, first + used, report)
        report.check(companion_used == h[14], "%s: companion used %d records, header says %d" % (where, companion_used, h[14]))
        summary["companion"] = companion
        used += companion_used
    return summary, used


def check_index_records(records, report):
    indexes = []
    at = 0
    while at < len(records):
        try:
            summary, used = read_index(records, at, report)
        except (LayoutError, struct.error, IndexError) as error:
            report.fail("index record %d: %s" % (at, error))
            break
        summary["master"] = at
        indexes.append(summary)
        at += used
    return indexes


def main(argv):
    parser = argparse.ArgumentParser(description="Check a tavr book or a Palm database.")
    parser.add_argument("file")
    parser.add_argument("--text-db", action="store_true", help="the file is a text database")
    parser.add_argument("--compression", type=int, default=2)
    parser.add_argument("--record-size", type=int, default=4096)
    parser.add_argument("--text-length", type=int)
    parser.add_argument("--trailing-flags", type=int, default=0)
    parser.add_argument("--code-page", type=int, default=1252)
    parser.add_argument("--huffdic-db", help="with --text-db: a database of the HUFF record and the CDIC records")
    parser.add_argument("--index-db", action="store_true", help="the file is an index database")
    parser.add_argument("--container-only", action="store_true", help="check the container alone")
    parser.add_argument("--no-reencode", action="store_true", help="skip encoding the records again")
    parser.add_argument("--dump-text", help="write the decoded text here")
    parser.add_argument("--compact", action="store_true", help="the summary on one line")
    args = parser.parse_args(argv)
    try:
        with open(args.file, "rb") as f:
            data = f.read()
    except OSError as error:
        print("tavr_inspect: %s" % error, file=sys.stderr)
        return 2

    report = Report()
    summary = {"file": args.file}
    container = read_container(data, report)
    if container:
        header, records = container
        summary["database"] = header
        if args.text_db:
            settings = {
                "compression": args.compression,
                "record_size": args.record_size,
                "trailing_flags": args.trailing_flags,
                "text_length": args.text_length,
                "reencode": not args.no_reencode,
            }
            if args.huffdic_db:
                try:
                    with open(args.huffdic_db, "rb") as f:
                        huffdic = read_container(f.read(), report)
                except OSError as error:
                    print("tavr_inspect: %s" % error, file=sys.stderr)
                    return 2
                if huffdic and report.check(len(huffdic[1]) >= 2, "the huffdic database needs a HUFF and a CDIC record"):
                    tables = read_huff(huffdic[1][0], report)
                    dictionary = read_cdic(huffdic[1][1:], report)
                    if tables and dictionary:
                        settings["huffdic"] = (tables, dictionary)
            summary["text"] = check_text_records(records, settings, report, args.dump_text)
        elif args.index_db:
            summary["indexes"] = check_index_records(records, report)
        elif not args.container_only:
            check_book(header, records, summary, report, args)
    summary["violations"] = report.violations
    print(json.dumps(summary) if args.compact else json.dumps(summary, indent=1))
    return 1 if report.violations else 0


def check_book(header, records, summary, report, args):
    report.check(header["type"] == "BOOK" and header["creator"] == "TAVR", "type and creator %s%s, not BOOKTAVR" % (header["type"], header["creator"]))
    n = len(records)
    # A book is written in one go: ids 0, 2, 4 ... and the seed right after.
    report.check(header["ids"] == [2 * i for i in range(n)], "unique ids are not 0, 2, 4 ...")
    report.check(n == 0 or header["seed"] == 2 * n - 1, "uniqueIDSeed %d, not %d" % (header["seed"], 2 * n - 1))
    if not report.check(n >= 2, "a book needs record 0 and the end marker"):
        return
    record0 = read_record0(records[0], report)
    if record0 is None:
        return
    summary["record0"] = record0
    report.check(records[-1] == END_MARKER, "the last record is not the end marker")
    check_exth_records(record0["exth"], report)
    check_version(record0, report)
    count = record0["text_records"]
    if not report.check(1 + count <= n - 1, "%d text records claimed, the book has %d records" % (count, n)):
        return
    settings = {
        "compression": record0["compression"],
        "record_size": record0["record_size"],
        "trailing_flags": record0["trailing_flags"],
        "text_length": record0["text_length"],
        "reencode": not args.no_reencode,
    }
    if record0["compression"] == 17480:
        summary["huffdic"] = huffdic_summary = {}
        settings["huffdic"] = read_huffdic_records(record0, records, report, huffdic_summary)
    summary["text"] = check_text_records(records[1 : 1 + count], settings, report, args.dump_text)
    summary["sections"] = check_record_order(record0, records, report)
    first, end = summary["sections"]["index"]
    if first < end:
        # Record numbers in the index summaries are the book's.
        summary["indexes"] = check_index_records(records[first:end], report)
        for index in summary["indexes"]:
            index["master"] += first
    if record0["compression"] == 17480:
        first, n = record0["datp_record"], record0["datp_count"]
        if report.check(0 < first and first + n < len(records), "DATP records %d..%d" % (first, first + n)):
            summary["datp"] = check_datp(records[first : first + n], summary["text"].pop("lengths", []), record0["text_length"], report)
    else:
        report.check(record0["huff_record"] == 0 and record0["datp_count"] == 0, "a book without huffdic names HUFF or DATP records")
    images = summary["sections"]["images"]
    summary["images"] = check_image_records(records, images[0], images[1], report)
    if record0["fcis_count"]:
        summary["layout"] = check_layout(record0, records, report)


def read_huffdic_records(record0, records, report, summary):
    """(tables, dictionary) of a huffdic book, or None when they are broken."""
    first, count = record0["huff_record"], record0["huff_count"]
    if not report.check(0 < first and count >= 2 and first + count < len(records), "huffdic records %d..%d" % (first, first + count)):
        return None
    tables = read_huff(records[first], report)
    dictionary = read_cdic(records[first + 1 : first + count], report)
    if tables is None or dictionary is None:
        return None
    summary["entries"] = dictionary["total"]
    summary["bits"] = dictionary["bits"]
    summary["cdic_records"] = count - 1
    summary["encoded_entries"] = sum(1 for literal, _ in dictionary["entries"] if not literal)
    return tables, dictionary


def check_exth_records(exth, report):
    """The compiler's own records: 204-207 once each with its version
    numbers; the cover, thumbnail and generated-cover records together."""
    by_type = {}
    for entry in exth:
        by_type.setdefault(entry["type"], []).append(entry)
    for kind, value in ((204, 1), (205, 6), (206, 2), (207, 43)):
        found = by_type.get(kind, [])
        report.check(len(found) == 1 and found[0].get("value") == value, "extended header record %d is not there once with %d" % (kind, value))
    covers = [kind in by_type for kind in (201, 202, 203)]
    report.check(all(covers) or not any(covers), "extended header records 201-203 are not all there or all absent")


def check_version(record0, report):
    """The lowest version a book may have, by the features it uses."""
    needed = 4
    if record0["code_page"] == 65001 or record0["index_slot_13"] != -1:
        needed = 5
    if record0["trailing_flags"] > 1 or record0["index_slot_12"] != -1:
        needed = 6
    report.check(record0["version"] >= needed, "version %d for a book that needs %d" % (record0["version"], needed))


def check_record_order(record0, records, report):
    """The records after the text, section by section, and where each lies."""
    n = len(records)
    count = record0["text_records"]
    text_bytes = sum(len(r) for r in records[1 : 1 + count])
    position = 1 + count
    sections = {"text": [1, position]}
    if text_bytes % 4:
        pad = 4 - text_bytes % 4
        report.check(position < n and records[position] == b"\0" * pad, "no %d-byte zero padding record after the text records" % pad)
        sections["padding"] = position
        position += 1
    report.check(record0["first_non_text"] == position, "first record after the text is %d, not %d" % (record0["first_non_text"], position))

    # Every later section starts where the one before ends.
    starts = []
    if record0["huff_record"]:
        starts.append(("huffdic", record0["huff_record"], record0["huff_count"]))
    starts.append(("images", record0["first_image"], None))
    if record0["datp_count"]:
        starts.append(("datp", record0["datp_record"], record0["datp_count"]))
    if record0["fcis_count"]:
        layout_first = record0["fdst_record"] if record0["fdst_record"] != -1 else record0["flis_record"]
        starts.append(("layout", layout_first, None))
    if record0["merged_record"] != -1:
        starts.append(("merged", record0["merged_record"], record0["merged_count"]))
    starts.append(("end", n - 1, 1))
    index_end = starts[0][1]
    report.check(position <= index_end, "index records would end before they start (%d > %d)" % (position, index_end))
    sections["index"] = [position, index_end]
    for slot in range(1, 14):
        value = record0["index_slot_%d" % slot]
        if value != -1:
            report.check(position <= value < index_end, "index slot %d points at record %d, outside the index records" % (slot, value))
    for k, (name, first, size) in enumerate(starts[:-1]):
        end = starts[k + 1][1]
        report.check(first <= end, "%s records start at %d, after the next section (%d)" % (name, first, end))
        if size is not None:
            report.check(end - first == size, "%s: %d records counted, %d between the sections" % (name, size, end - first))
        sections[name] = [first, end]
    return sections


# ---------------------------------------------------------------------------
# Image records.

def device_palette():
    """The reading device's 256 colours: the 6 x 6 x 6 cube without black
    (blue 255-153 first, then 102-0; red, blue, green descending), ten
    greys, five more colours, then black."""
    levels = [255, 204, 153, 102, 51, 0]
    entries = []
    for blues in (levels[:3], levels[3:]):
        for red in levels:
            for blue in blues:
                for green in levels:
                    if (red, green, blue) != (0, 0, 0):
                        entries.append((red, green, blue))
    entries += [(v, v, v) for v in (17, 34, 68, 85, 119, 136, 170, 187, 221, 238)]
    entries += [(192, 192, 192), (128, 0, 0), (128, 0, 128), (0, 128, 0), (0, 128, 128)]
    entries += [(0, 0, 0)] * (256 - len(entries))
    return entries


DEVICE_PALETTE = device_palette()


def nearest_device_colour(red, green, blue):
    best, best_distance = 0, None
    for index, (r, g, b) in enumerate(DEVICE_PALETTE):
        distance = (r - red) ** 2 + (g - green) ** 2 + (b - blue) ** 2
        if best_distance is None or distance <= best_distance:
            best, best_distance = index, distance
            if distance == 0:
                break
    return best


def skip_gif_blocks(data, at):
    while at < len(data):
        size = data[at]
        at += size + 1
        if size == 0:
            return at
    raise ValueError("GIF sub-blocks run past the end")


def check_gif_record(data, index, report):
    """The palette block of the device sits right before the first image
    descriptor and maps the palette in force to the nearest device colours."""
    try:
        packed = data[10]
        palette = data[13 : 13 + 3 * (2 << (packed & 7))] if packed & 0x80 else b""
        at = 13 + len(palette)
        block = None
        while at < len(data):
            c = data[at]
            if c == 0x21:
                if data[at + 1] == 0xFF and data[at + 3 : at + 7] == b"TVXW":
                    block = at
                at = skip_gif_blocks(data, at + 2)
            elif c == 0x2C:
                local = data[at + 9]
                if local & 0x80:
                    palette = data[at + 10 : at + 10 + 3 * (2 << (local & 7))]
                break
            else:
                raise ValueError("unexpected GIF block 0x%02x at %d" % (c, at))
        else:
            raise ValueError("no image descriptor")
        n = len(palette) // 3
        if not report.check(block is not None, "GIF image record %d has no palette block" % index):
            return
        size = n + (10 if n > 128 else 9)
        report.check(block + size == at, "GIF image record %d: palette block at %d does not end at the image (%d)" % (index, block, at))
        report.check(data[block + 2] == 4, "GIF image record %d: palette block size byte %d" % (index, data[block + 2]))
        mapping = []
        first = data[block + 7]
        report.check(first == (0x80 if n > 128 else n), "GIF image record %d: first mapping block of %d bytes for %d colours" % (index, first, n))
        mapping += list(data[block + 8 : block + 8 + min(n, 128)])
        if n > 128:
            second = data[block + 8 + 128]
            report.check(second == n - 128, "GIF image record %d: second mapping block of %d bytes" % (index, second))
            mapping += list(data[block + 9 + 128 : block + 9 + n])
        report.check(data[block + size - 1] == 0, "GIF image record %d: palette block not terminated" % index)
        expected = [nearest_device_colour(*palette[3 * i : 3 * i + 3]) for i in range(n)]
        report.check(mapping == expected, "GIF image record %d: palette mapping differs from the nearest device colours" % index)
    except (ValueError, IndexError) as error:
        report.fail("GIF image record %d: %s" % (index, error))


def check_bmp_record(data, index, report):
    """A paletted BMP whose palette entries carry their nearest device colour
    in the reserved byte, and whose planes field marks the marker colour."""
    info_size = struct.unpack_from("<I", data, 14)[0]
    bits = struct.unpack_from("<H", data, 28)[0]
    if not report.check(bits <= 8, "BMP image record %d has %d bits per pixel" % (index, bits)):
        return
    count = struct.unpack_from("<I", data, 46)[0] or (1 << bits)
    at = 14 + info_size
    marker = None
    for i in range(count):
        blue, green, red, reserved = data[at + 4 * i : at + 4 * i + 4]
        report.check(reserved == nearest_device_colour(red, green, blue), "BMP image record %d: palette entry %d is not mapped" % (index, i))
        if marker is None and (red, green, blue) in ((253, 254, 255), (0, 1, 2)):
            marker = i
    planes = struct.unpack_from("<H", data, 26)[0]
    if marker is not None:
        report.check(planes == marker + 2, "BMP image record %d: planes %d for the marker colour at %d" % (index, planes, marker))


def check_image_records(records, first, end, report):
    kinds = []
    for i in range(first, end):
        data = records[i]
        report.check(len(data) % 4 == 0, "image record %d is not padded to a multiple of 4" % i)
        if data[:4] in (b"GIF8",):
            kinds.append("gif")
            check_gif_record(data, i, report)
        elif data[:2] == b"BM":
            kinds.append("bmp")
            check_bmp_record(data, i, report)
        elif data[:3] == b"\xff\xd8\xff":
            kinds.append("jpeg")
        elif data == b"\0\0\0\0":
            kinds.append("placeholder")
        else:
            kinds.append("media")
    return kinds


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
