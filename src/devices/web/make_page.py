"""Writes the page quendal-web serves, as a C++ header: the HTML with its
script and style inline, the glyphs of code page 437 (from a PSF console
font, with the pictures it lacks drawn here), the key table, and the
Content-Security-Policy that allows exactly that script and style.

Run: python3 make_page.py FONT.psf.gz TEMPLATE.html KEYS.js NOTICE.txt OUTPUT.h"""
import base64
import gzip
import hashlib
import re
import struct
import sys

# The code page's characters, in the order of its bytes.
CP437 = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
         + "".join(chr(c) for c in range(0x20, 0x7F)) + "⌂"
         + bytes(range(0x80, 0x100)).decode("cp437"))
assert len(CP437) == 256

# The pictures the font lacks, 8 x 16, drawn after the PC's character generator.
DRAWN = {
    "☺": "........|........|.######.|#......#|#.#..#.#|#......#|#......#|#.####.#|#..##..#|#......#|#......#|.######.",
    "☻": "........|........|.######.|########|##.##.##|########|########|##....##|###..###|########|########|.######.",
    "♥": "........|........|........|........|.##.##..|#######.|#######.|#######.|#######.|.#####..|..###...|...#....",
    "♣": "........|........|........|...##...|..####..|..####..|###..###|###..###|###..###|...##...|...##...|..####..",
    "♠": "........|........|........|...##...|..####..|.######.|########|########|.######.|...##...|...##...|..####..",
    "◘": "########|########|########|########|########|########|###..###|##....##|##....##|###..###"
         "|########|########|########|########|########|########",
    "○": "........|........|........|........|........|..####..|.##..##.|.#....#.|.#....#.|.##..##.|..####..",
    "◙": "########|########|########|########|########|##....##|#..##..#|#.####.#|#.####.#|#..##..#|##....##"
         "|########|########|########|########|########",
    "♂": "........|........|...####.|.....##.|....#.#.|...#..#.|.####...|##..##..|##..##..|##..##..|##..##..|.####...",
    "♀": "........|........|..####..|.##..##.|.##..##.|.##..##.|.##..##.|..####..|...##...|.######.|...##...|...##...",
    "♪": "........|........|..######|..##..##|..######|..##....|..##....|..##....|..##....|.###....|####....|###.....",
    "♫": "........|........|.#######|.##...##|.#######|.##...##|.##...##|.##...##|.##...##|.##..###|###..###"
         "|###..##.|##......",
    "☼": "........|........|........|...##...|...##...|##.##.##|..####..|###..###|..####..|##.##.##|...##...|...##...",
    "►": "........|#.......|##......|###.....|####....|#####...|#######.|#####...|####....|###.....|##......|#.......",
    "◄": "........|......#.|.....##.|....###.|...####.|..#####.|#######.|..#####.|...####.|....###.|.....##.|......#.",
    "↕": "........|........|...##...|..####..|.######.|...##...|...##...|...##...|.######.|..####..|...##...",
    "▬": "........|........|........|........|........|........|........|........|........|........|#######."
         "|#######.|#######.|#######.",
    "↨": "........|........|...##...|..####..|.######.|...##...|...##...|...##...|.######.|..####..|...##..."
         "|.######.",
    "∟": "........|........|........|........|........|........|##......|##......|##......|#######.",
    "↔": "........|........|........|........|........|..#.#...|.##.##..|#######.|.##.##..|..#.#...",
    "⌂": "........|........|........|........|...#....|..###...|.##.##..|##...##.|##...##.|##...##.|#######.",
    "▓": "|".join(["##.###.#", ".###.###"] * 8),
    "▄": "|".join(["........"] * 8 + ["########"] * 8),
    "▌": "|".join(["####...."] * 16),
    "▐": "|".join(["....####"] * 16),
    "▀": "|".join(["########"] * 8),
}


def read_psf(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 16:
        sys.exit(f"{path}: glyphs {height} lines high, not 16")
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * 16:4 + (i + 1) * 16] for i in range(count)]
    table, glyph, at, unicode = data[4 + count * 16:], 0, 0, {}
    while glyph < count and at + 2 <= len(table):
        value = struct.unpack_from("<H", table, at)[0]
        at += 2
        if value == 0xFFFF:
            glyph += 1
        elif value == 0xFFFE:  # sequences of several characters: not used here
            while at + 2 <= len(table) and struct.unpack_from("<H", table, at)[0] != 0xFFFF:
                at += 2
        else:
            unicode.setdefault(chr(value), glyphs[glyph])
    return unicode


def drawn(picture):
    rows = picture.split("|")
    rows += ["........"] * (16 - len(rows))
    assert len(rows) == 16 and all(len(row) == 8 for row in rows), picture
    return bytes(int(row.replace("#", "1").replace(".", "0"), 2) for row in rows)


def main():
    font, template, keys, notice, output = sys.argv[1:6]
    unicode = read_psf(font)
    bitmaps = bytearray()
    for byte, character in enumerate(CP437):
        if byte == 0 or byte == 0x20 or byte == 0xFF:
            bitmaps += bytes(16)
        elif character in DRAWN:
            bitmaps += drawn(DRAWN[character])
        elif character in unicode:
            bitmaps += unicode[character]
        else:
            sys.exit(f"{font}: no glyph for {character!r} (byte {byte:#04x}), and none drawn")
    page = open(template, encoding="utf-8").read()
    page = page.replace("@GLYPHS@", base64.b64encode(bytes(bitmaps)).decode())
    page = page.replace("@KEYS@", open(keys, encoding="utf-8").read().strip())
    page = page.replace("@NOTICE@", open(notice, encoding="utf-8").read().strip().replace("--", "- -"))

    def digest(text):
        return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"

    scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
    styles = re.findall(r"<style>(.*?)</style>", page, re.S)
    assert len(scripts) == 1 and len(styles) == 1
    policy = ("default-src 'none'; script-src " + digest(scripts[0]) + "; style-src " + digest(styles[0])
              + "; connect-src 'self'; img-src 'none'; base-uri 'none'; form-action 'none'; "
              "frame-ancestors 'none'")

    def literal(text):
        assert ")page\"" not in text
        return 'R"page(' + text + ')page"'

    with open(output, "w", encoding="utf-8") as out:
        out.write("// Written by make_page.py when the program is built.\n#pragma once\n\n")
        out.write("namespace quendal_web_page {\n\n")
        out.write("inline constexpr char kPage[] = " + literal(page) + ";\n\n")
        out.write("inline constexpr char kPolicy[] = " + literal(policy) + ";\n\n")
        out.write("inline constexpr char kTextPolicy[] = \"default-src 'none'; frame-ancestors 'none'\";\n\n")
        out.write("}  // namespace quendal_web_page\n")


main()
