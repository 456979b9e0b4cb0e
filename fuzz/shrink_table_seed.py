#!/usr/bin/env python3
"""Cuts the index pages of an uncompressed table stream seed to the pages in use.

The memory page manager writes its whole capacity (the grow step, 50 pages of
4 kB), nearly all of it zeros, and libFuzzer then mutates inputs of that size.
The loader accepts any capacity above the highest page, so the capacity, its
allocation bits and the page data are cut to the highest page + 1. Pages past
it are free (a free page is zeroed), and the grow step is kept, so the table
grows as before once loaded. A BLOB value's record holds the stream position of its
payload, so positions behind the cut move back by the bytes cut.

Usage: shrink_table_seed.py [--pages N] FILE...   (rewrites each file in place)
--pages keeps at least N pages (free ones zeroed), so that the loader's page
loops run more than once.
"""
import struct
import sys

PAGE_SIZE = 4096
HEADER = struct.Struct("<iiiHHiii")  # capacity, highest, grow step, page size, reserve, count, bits, set bits


def find_manager(data):
    """Offset of the one memory page manager in the stream."""
    found = []
    for at in range(len(data) - HEADER.size):
        capacity, highest, grow, page, reserve, count, bits, set_bits = HEADER.unpack_from(data, at)
        if (page == PAGE_SIZE and reserve == 0 and 1 <= grow <= 1000000 and bits == capacity
                and set_bits == count and 0 <= count <= capacity and -1 <= highest < max(capacity, 1)
                and at + HEADER.size + (bits + 7) // 8 + capacity * PAGE_SIZE <= len(data)):
            found.append(at)
    if len(found) != 1:
        sys.exit(f"expected one page manager, found {len(found)}")
    return found[0]


def shrink(data, least):
    at = find_manager(data)
    capacity, highest, grow, page, reserve, count, bits, set_bits = HEADER.unpack_from(data, at)
    bitmap = data[at + HEADER.size:at + HEADER.size + (bits + 7) // 8]
    pages_at = at + HEADER.size + len(bitmap)
    end = pages_at + capacity * PAGE_SIZE
    keep = min(max(highest + 1, least), capacity)
    allocated = [i for i in range(bits) if bitmap[i // 8] >> (i % 8) & 1]
    if any(i >= keep for i in allocated):
        sys.exit("an allocated page lies above the highest page")
    cut = bytearray((keep + 7) // 8)
    for i in allocated:
        cut[i // 8] |= 1 << (i % 8)
    head = HEADER.pack(keep, highest, grow, page, reserve, count, keep, count)
    used = min(highest + 1, keep) * PAGE_SIZE
    pages = data[pages_at:pages_at + used] + bytes(keep * PAGE_SIZE - used)
    kept = data[:at] + head + bytes(cut) + pages
    removed = end - len(kept)
    tail = bytearray(data[end:])
    # A payload position points forward into the rest of the stream; the
    # loader checks each one, so a wrong guess shows as a refused seed.
    moved = 0
    for i in range(len(tail) - 8):
        value = int.from_bytes(tail[i:i + 8], "little")
        if end + i < value < len(data):
            tail[i:i + 8] = (value - removed).to_bytes(8, "little")
            moved += 1
    return kept + bytes(tail), moved


def main():
    args = sys.argv[1:]
    least = 1
    if args[:1] == ["--pages"]:
        least = int(args[1])
        args = args[2:]
    for name in args:
        with open(name, "rb") as f:
            data = f.read()
        out, moved = shrink(data, least)
        with open(name, "wb") as f:
            f.write(out)
        print(f"{name}: {len(data)} -> {len(out)} bytes, {moved} BLOB positions moved")


if __name__ == "__main__":
    main()
