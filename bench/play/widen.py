#!/usr/bin/env python3
"""Makes wider benchmark songs from a 4-channel MOD, for bench/play/compare.sh:
   widen.py IN.mod OUT8.mod OUT32.s3m
OUT8.mod is an 8-channel MOD ("8CHN") whose channels 5 to 8 play the next pattern's
notes; OUT32.s3m a 32-channel S3M of the same samples whose channel c plays the notes
of channel c % 4 of the pattern c // 4 places further on. Notes, instruments, volumes
and speed or tempo changes are carried over; other effects are dropped."""
import struct
import sys

PERIODS = [1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906]


def read_mod(data):
    assert data[1080:1084] in (b"M.K.", b"M!K!"), "a 4-channel MOD is needed"
    samples = []
    for i in range(31):
        h = data[20 + 30 * i: 50 + 30 * i]
        length, fine, vol, ls, ll = struct.unpack(">HBBHH", h[22:30])
        samples.append(dict(name=h[:22], length=length * 2, fine=fine, vol=min(vol, 64),
                            loop_start=ls * 2, loop_len=ll * 2))
    song_length = data[950]
    orders = list(data[952:952 + 128])
    npat = max(orders) + 1
    patterns = []
    for p in range(npat):
        base = 1084 + p * 1024
        patterns.append([[data[base + (r * 4 + c) * 4: base + (r * 4 + c) * 4 + 4]
                          for c in range(4)] for r in range(64)])
    at = 1084 + npat * 1024
    for s in samples:
        s["data"] = data[at:at + s["length"]]
        at += s["length"]
    return data[:20], samples, song_length, orders, patterns


def write_mod8(title, samples, song_length, orders, patterns):
    out = bytearray(title.ljust(20, b"\0"))
    for s in samples:
        out += s["name"].ljust(22, b"\0")
        out += struct.pack(">HBBHH", len(s["data"]) // 2, s["fine"], s["vol"],
                           s["loop_start"] // 2, s["loop_len"] // 2)
    out += bytes([song_length, 127]) + bytes(orders) + b"8CHN"
    n = len(patterns)
    for p in range(n):
        for r in range(64):
            for c in range(8):
                out += patterns[(p + c // 4) % n][r][c % 4]
    for s in samples:
        out += s["data"]
    return bytes(out)


def slot(cell):
    ins = (cell[0] & 0xF0) | (cell[2] >> 4)
    period = ((cell[0] & 15) << 8) | cell[1]
    return ins, period, cell[2] & 15, cell[3]


def s3m_note(period):
    if period == 0:
        return None
    best, note = 1 << 30, 0
    for octave in range(0, 8):
        for semi, p in enumerate(PERIODS):
            q = p * 2 // (1 << octave) if octave else p * 2
            if abs(q - period) < best:
                best, note = abs(q - period), (octave + 2) * 16 + semi
    return note


def write_s3m32(title, samples, song_length, orders, patterns):
    n = len(patterns)
    ordlist = orders[:song_length] + [255]
    if len(ordlist) % 2:
        ordlist.append(255)
    head = bytearray(title.ljust(28, b"\0")[:28]) + bytes([0x1A, 16, 0, 0])
    head += struct.pack("<HHHHHH", len(ordlist), 31, n, 0, 0x1320, 2) + b"SCRM"
    head += bytes([64, 6, 125, 0xB0, 0, 0]) + bytes(8) + struct.pack("<H", 0)
    head += bytes([c % 16 for c in range(32)])
    head += bytes(ordlist)
    ins_ptr_at = len(head)
    head += bytes(2 * 31 + 2 * n)
    out = bytearray(head)

    def pad():
        while len(out) % 16:
            out.append(0)

    ins_at = []
    for s in samples:
        pad()
        ins_at.append(len(out))
        out += bytes(80)
    packed = []
    for p in range(n):
        body = bytearray()
        for r in range(64):
            for c in range(32):
                ins, period, fx, info = slot(patterns[(p + c // 4) % n][r][c % 4])
                note = s3m_note(period)
                what, extra = c, bytearray()
                if note is not None or ins:
                    what |= 0x20
                    extra += bytes([note if note is not None else 255, ins])
                if fx == 0xC:
                    what |= 0x40
                    extra += bytes([min(info, 64)])
                if fx == 0xF and info:
                    what |= 0x80
                    extra += bytes([1 if info < 32 else 20, info])
                if what != c:
                    body += bytes([what]) + extra
            body.append(0)
        packed.append(bytes(body))
    pat_at = []
    for b in packed:
        pad()
        pat_at.append(len(out))
        out += struct.pack("<H", len(b) + 2) + b
    for i, s in enumerate(samples):
        pad()
        seg = len(out) // 16
        data = bytes((x + 128) & 255 for x in s["data"])
        out += data
        loop = s["loop_len"] > 2
        hdr = bytearray([1]) + bytes(12) + bytes([seg >> 16]) + struct.pack("<H", seg & 0xFFFF)
        hdr += struct.pack("<III", len(data), s["loop_start"] if loop else 0,
                           s["loop_start"] + s["loop_len"] if loop else 0)
        hdr += bytes([s["vol"], 0, 0, 1 if loop else 0]) + struct.pack("<I", 8363) + bytes(12)
        hdr += s["name"][:22].ljust(28, b"\0") + b"SCRS"
        out[ins_at[i]:ins_at[i] + 80] = hdr
    for i in range(31):
        struct.pack_into("<H", out, ins_ptr_at + 2 * i, ins_at[i] // 16)
    for p in range(n):
        struct.pack_into("<H", out, ins_ptr_at + 62 + 2 * p, pat_at[p] // 16)
    return bytes(out)


def main():
    song = read_mod(open(sys.argv[1], "rb").read())
    open(sys.argv[2], "wb").write(write_mod8(*song))
    open(sys.argv[3], "wb").write(write_s3m32(*song))


if __name__ == "__main__":
    main()
