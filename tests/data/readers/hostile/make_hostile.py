#!/usr/bin/env python3
"""Writes the hostile reader fixtures of this folder, by hand.

Each file is tiny (the PNG aside) and claims far more picture than its data
covers, or hides a fault the readers once reported as success. The reader
tests name what each must give and bound the memory its decoding takes.
Usage: make_hostile.py  (run from anywhere; writes next to itself)
"""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
readers = os.path.dirname(here)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def bmp_file(dib, bits_offset=None):
    if bits_offset is None:
        bits_offset = 14 + len(dib)
    return b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, bits_offset) + dib


def info_header(width, height, bits, compression, colors_used):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 2835, 2835, colors_used, 0)


# Run-length bitmaps of 30000 x 30000 whose few runs end in an end-of-bitmap
# mark: valid, and nearly all of the picture is never written.
one_colour = bytes([0, 0, 255, 0])
runs = bytes([10, 1, 0, 0, 5, 1, 0, 2, 200, 100, 3, 1, 0, 1])
write("rle8_30000.bmp", bmp_file(info_header(30000, 30000, 8, 1, 1) + one_colour + runs))
write("rle4_30000.dib", info_header(30000, -30000, 4, 2, 1) + one_colour + runs)
# The largest run-length bitmap whose pixel memory still fits 32 bits.
write("rle8_65532x65535.bmp", bmp_file(info_header(65532, 65535, 8, 1, 1) + one_colour + runs))
# A palette bitmap whose bits start 8 bytes after its colour table: the gap
# holds 0xEE bytes that must not be read as pixels. 4 x 2, bottom-up.
table = bytes([0, 0, 0, 0, 255, 255, 255, 0])
rows = bytes([0, 1, 0, 1]) + bytes([1, 0, 1, 0])
dib = info_header(4, 2, 8, 0, 2) + table + b"\xee" * 8 + rows
write("pal8_gap.bmp", bmp_file(dib, 14 + 40 + len(table) + 8))

# Radiance HDR: one scanline of 268,435,455 pixels made of one pixel and
# four repeat groups; and 16383 x 16383 with one four-byte pixel a scanline.
head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"
write("hdr_one_long_scanline.hdr",
      head + b"-Y 1 +X 268435455\n" + bytes([128, 64, 32, 129]) + bytes([1, 1, 1, 255]) * 4)
write("hdr_16383.hdr", head + b"-Y 16383 +X 16383\n" + bytes([128, 64, 32, 129]) * 16383)


# JPEG: the headers of the colour fixtures with a frame of 16384 x 16384,
# then a few bytes of scan data and the end-of-image marker; the same with no
# scan data at all; and the whole colour file with stray bytes between two
# markers, which libjpeg warns about and which harm nothing.
def jpeg_segments(data):
    """(marker, segment bytes) up to and including the first SOS; the rest."""
    out, i = [], 2
    while True:
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        out.append((marker, data[i:i + 2 + length]))
        i += 2 + length
        if marker == 0xDA:
            return out, data[i:]


def with_frame_size(segments, width, height):
    result = b"\xff\xd8"
    for marker, segment in segments:
        if marker in (0xC0, 0xC2):
            segment = segment[:5] + struct.pack(">HH", height, width) + segment[9:]
        result += segment
    return result


for source, name in (("colour.jpg", "jpeg_16384_cut_scan.jpg"), ("progressive.jpg", "jpeg_16384_cut_scan_progressive.jpg")):
    data = open(os.path.join(readers, "jpeg", source), "rb").read()
    segments, scan = jpeg_segments(data)
    write(name, with_frame_size(segments, 16384, 16384) + scan[:6] + b"\xff\xd9")
    if source == "colour.jpg":
        write("jpeg_no_scan_data.jpg", with_frame_size(segments, 37, 23) + b"\xff\xd9")
        first, second = segments[0][1], segments[1][1]
        whole = data[:2] + first + b"\x00\x11\x22" + data[2 + len(first):]
        write("jpeg_extraneous_bytes.jpg", whole)


# PNG: 1-bit greyscale with a transparent grey of 28000 x 28000 whose rows
# are all zero: 95 KB that inflate to 98 MB of rows and would decode to
# 1.46 GiB of grey and alpha.
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


side = 28000
row = b"\x00" * (1 + (side + 7) // 8)
compressor = zlib.compressobj(9)
idat = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
png += chunk(b"tRNS", struct.pack(">H", 1)) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
write("png_28000_grey1_trns.png", png)
