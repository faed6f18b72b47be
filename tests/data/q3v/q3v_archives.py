#!/usr/bin/env python3
"""Builds and reads Q3V archives for the tests, written from the format description alone.

Integers are signed 32-bit big-endian; strings are an unsigned 16-bit big-endian byte count and
that many bytes of UTF-8.

  old layout:  int indexOffset | entry contents | index records up to the end of the file
               record = string name, int absolute offset, int size
  layout 2.1:  bytes 02 01 | entry contents | index | properties | six ints
               index record = string name, int offset from byte 2, int size
               property     = string key, string value
               six ints     = 2, dataSize, indexOffset, indexCount, propertiesOffset, propertiesCount

Usage:
  q3v_archives.py build DESCRIPTION.json OUTPUT   build the archive the JSON describes
  q3v_archives.py dump21 ARCHIVE                  print a 2.1 archive as JSON (entries with
                                                  size and CRC-32, properties); exit 1 when
                                                  its layout is inconsistent
  q3v_archives.py entries old|2.1 ARCHIVE         one line per entry, "CRC size name" (CRC-32 in
                                                  8 hex digits), in index order; for 2.1 then
                                                  one line per property, "property key=value";
                                                  exit 1 when the layout is inconsistent

DESCRIPTION: {"layout": "old" | "2.1", "entries": [[name, hex content], ...],
              "properties": [[key, value], ...]            (2.1 only)
              "records": [[name, offset, size], ...]       (old only: the index as written,
                                                            instead of one record per entry)
              "index_offset": n                            (old only: stored instead of the real one)
              "tail": hex}                                 (bytes appended at the very end)
"""
import json
import struct
import sys
import zlib


def text(value):
    data = value.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def integer(value):
    return struct.pack(">i", value)


def build_old(description):
    contents = b""
    records = []
    for name, content in description["entries"]:
        data = bytes.fromhex(content)
        records.append((name, 4 + len(contents), len(data)))
        contents += data
    if "records" in description:
        records = [tuple(record) for record in description["records"]]
    index = b"".join(text(name) + integer(offset) + integer(size) for name, offset, size in records)
    index_offset = description.get("index_offset", 4 + len(contents))
    return integer(index_offset) + contents + index


def build_21(description):
    contents = b""
    index = b""
    for name, content in description["entries"]:
        data = bytes.fromhex(content)
        index += text(name) + integer(len(contents)) + integer(len(data))
        contents += data
    properties = b"".join(text(key) + text(value) for key, value in description.get("properties", []))
    index_offset = 2 + len(contents)
    properties_offset = index_offset + len(index)
    header = b"".join(integer(value) for value in (2, len(contents), index_offset, len(description["entries"]),
                                                   properties_offset, len(description.get("properties", []))))
    return b"\x02\x01" + contents + index + properties + header


class Cursor:
    def __init__(self, data, position, end):
        self.data, self.position, self.end = data, position, end

    def take(self, count):
        if self.position + count > self.end:
            raise ValueError("record runs past its area at %d" % self.position)
        chunk = self.data[self.position:self.position + count]
        self.position += count
        return chunk

    def integer(self):
        return struct.unpack(">i", self.take(4))[0]

    def text(self):
        length = struct.unpack(">H", self.take(2))[0]
        return self.take(length).decode("utf-8")


def dump_21(data):
    if len(data) < 26 or data[:2] != b"\x02\x01":
        raise ValueError("no 2.1 version bytes or too short")
    data_offset, data_size, index_offset, index_count, properties_offset, properties_count = struct.unpack(
        ">6i", data[-24:])
    if data_offset != 2 or index_offset != 2 + data_size:
        raise ValueError("header block inconsistent: %r" % (struct.unpack(">6i", data[-24:]),))
    index = Cursor(data, index_offset, properties_offset)
    entries = []
    expected_offset = 0
    for _ in range(index_count):
        name, offset, size = index.text(), index.integer(), index.integer()
        if offset != expected_offset or offset + size > data_size:
            raise ValueError("entry %s at %d size %d out of place" % (name, offset, size))
        expected_offset += size
        content = data[2 + offset:2 + offset + size]
        entries.append([name, size, zlib.crc32(content)])
    if index.position != properties_offset or expected_offset != data_size:
        raise ValueError("index does not end where the properties start")
    properties_area = Cursor(data, properties_offset, len(data) - 24)
    properties = [[properties_area.text(), properties_area.text()] for _ in range(properties_count)]
    if properties_area.position != len(data) - 24:
        raise ValueError("properties do not end at the header block")
    return {"entries": entries, "properties": properties}


def read_old(data):
    """The entries of an old-layout archive in index order, a later record of a name replacing
    the earlier one: [name, size, crc]."""
    index_offset = struct.unpack(">i", data[:4])[0]
    if index_offset < 1 or index_offset >= len(data):
        raise ValueError("index offset %d out of the file" % index_offset)
    index = Cursor(data, index_offset, len(data))
    entries = {}
    while index.position < len(data):
        name, offset, size = index.text(), index.integer(), index.integer()
        if offset < 0 or size < 0 or offset + size > index_offset:
            raise ValueError("entry %s at %d size %d out of place" % (name, offset, size))
        entries.pop(name, None)
        entries[name] = [name, size, zlib.crc32(data[offset:offset + size])]
    return list(entries.values())


def entry_lines(layout, data):
    if layout == "old":
        return ["%08X %d %s" % (crc, size, name) for name, size, crc in read_old(data)]
    dumped = dump_21(data)
    return (["%08X %d %s" % (crc, size, name) for name, size, crc in dumped["entries"]]
            + ["property %s=%s" % (key, value) for key, value in dumped["properties"]])


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "build":
        with open(arguments[1], encoding="utf-8") as source:
            description = json.load(source)
        builder = build_old if description["layout"] == "old" else build_21
        data = builder(description) + bytes.fromhex(description.get("tail", ""))
        with open(arguments[2], "wb") as output:
            output.write(data)
        return 0
    if len(arguments) == 2 and arguments[0] == "dump21":
        with open(arguments[1], "rb") as source:
            data = source.read()
        try:
            print(json.dumps(dump_21(data), ensure_ascii=False, sort_keys=True))
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            print("inconsistent archive: %s" % error, file=sys.stderr)
            return 1
        return 0
    if len(arguments) == 3 and arguments[0] == "entries" and arguments[1] in ("old", "2.1"):
        with open(arguments[2], "rb") as source:
            data = source.read()
        try:
            lines = entry_lines(arguments[1], data)
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            print("inconsistent archive: %s" % error, file=sys.stderr)
            return 1
        sys.stdout.write("".join(line + "\n" for line in lines))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
