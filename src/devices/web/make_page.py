"""Writes the page quendal-web serves, as a C++ header: the HTML with its
script and style inline, the glyphs of code page 437 (from a PSF console
font, with those it lacks or draws otherwise than the VGA drawn here),
the key table, and the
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
    "♀": "........|........|..####..|.##..##.|.##..##.|.##..##.|.##..##.|..####..|...##...|.######.|...##...|...##...",
    "♪": "........|........|..######|..##..##|..######|..##....|..##....|..##....|..##....|.###....|####....|###.....",
    "♫": "........|........|.#######|.##...##|.#######|.##...##|.##...##|.##...##|.##...##|.##..###|###..###"
         "|###..##.|##......",
    "☼": "........|........|........|...##...|...##...|##.##.##|..####..|###..###|..####..|##.##.##|...##...|...##...",
    "►": "........|#.......|##......|###.....|####....|#####...|#######.|#####...|####....|###.....|##......|#.......",
    "◄": "........|......#.|.....##.|....###.|...####.|..#####.|#######.|..#####.|...####.|....###.|.....##.|......#.",
    "↕": "........|........|...##...|..####..|.######.|...##...|...##...|...##...|.######.|..####..|...##...",
    "↨": "........|........|...##...|..####..|.######.|...##...|...##...|...##...|.######.|..####..|...##..."
         "|.######.",
    "∟": "........|........|........|........|........|........|##......|##......|##......|#######.",
    "⌂": "........|........|........|........|...#....|..###...|.##.##..|##...##.|##...##.|##...##.|#######.",
    "▓": "|".join(["##.###.#", ".###.###"] * 8),
    # The VGA splits the cell where the box lines run: 7 lines over 9.
    "▄": "|".join(["........"] * 7 + ["########"] * 9),
    "▌": "|".join(["####...."] * 16),
    "▐": "|".join(["....####"] * 16),
    "▀": "|".join(["########"] * 7),
    # The font gives the arrows' glyphs to these.
    "▲": "........|........|........|........|...#....|..###...|..###...|.#####..|.#####..|#######.|#######.",
    "▼": "........|........|........|........|#######.|#######.|.#####..|.#####..|..###...|..###...|...#....",
}

# The letters the VGA draws across all eight columns, which the font keeps
# to seven: capitals on rows 2-11, the small ones on rows 5-11.
WIDE = {
    "M": [0xC3, 0xE7, 0xFF, 0xFF, 0xDB, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3],
    "T": [0xFF, 0xDB, 0x99, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C],
    "V": [0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0x66, 0x3C, 0x18],
    "W": [0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xDB, 0xDB, 0xFF, 0x66, 0x66],
    "X": [0xC3, 0xC3, 0x66, 0x3C, 0x18, 0x18, 0x3C, 0x66, 0xC3, 0xC3],
    "Y": [0xC3, 0xC3, 0xC3, 0x66, 0x3C, 0x18, 0x18, 0x18, 0x18, 0x3C],
    "Z": [0xFF, 0xC3, 0x86, 0x0C, 0x18, 0x30, 0x60, 0xC1, 0xC3, 0xFF],
    "m": [0xE6, 0xFF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB],
    "v": [0xC3, 0xC3, 0xC3, 0xC3, 0x66, 0x3C, 0x18],
    "w": [0xC3, 0xC3, 0xC3, 0xDB, 0xDB, 0xFF, 0x66],
    "x": [0xC3, 0x66, 0x3C, 0x18, 0x3C, 0x66, 0xC3],
}


def wide(character):
    rows = WIDE[character]
    first = 2 if character.isupper() else 5
    return bytes(first) + bytes(rows) + bytes(16 - first - len(rows))


# The accented small letters: the plain letter's body (rows 5 down, as the
# font has it), the VGA's accent over it. The font has the circumflex right.
ACCENTS = {
    "acute": [0x00, 0x0C, 0x18, 0x30, 0x00],
    "grave": [0x00, 0x60, 0x30, 0x18, 0x00],
    "diaeresis a": [0x00, 0x00, 0xCC, 0x00, 0x00],
    "diaeresis e": [0x00, 0x00, 0xC6, 0x00, 0x00],
    "diaeresis i": [0x00, 0x00, 0x66, 0x00, 0x00],
}
ACCENTED = {
    "é": ("e", "acute"), "í": ("i", "acute"),
    "è": ("e", "grave"), "à": ("a", "grave"), "ì": ("i", "grave"), "ò": ("o", "grave"), "ù": ("u", "grave"),
    "ä": ("a", "diaeresis a"), "ü": ("u", "diaeresis a"), "ë": ("e", "diaeresis e"), "ö": ("o", "diaeresis e"),
    "ï": ("i", "diaeresis i"),
}


# More of the VGA's glyphs, for characters the font lacks or draws
# otherwise: each row of dots from the top as a byte in hex, the rows not
# given blank.
ROWS = {
    "♂": "00 00 1E 0E 1A 32 78 CC CC CC CC 78",
    "▬": "00 00 00 00 00 00 00 00 FE FE FE FE",
    "→": "00 00 00 00 00 18 0C FE 0C 18",
    "←": "00 00 00 00 00 30 60 FE 60 30",
    "'": "00 30 30 30 60",
    "|": "00 00 18 18 18 18 00 18 18 18 18 18",
    "■": "00 00 00 00 7C 7C 7C 7C 7C 7C 7C",
    "∙": "00 00 00 00 00 00 00 18 18",
    "±": "00 00 00 00 18 18 7E 18 18 00 00 FF",
    "≥": "00 00 00 30 18 0C 06 0C 18 30 00 7E",
    "≤": "00 00 00 0C 18 30 60 30 18 0C 00 7E",
    "√": "00 0F 0C 0C 0C 0C 0C EC 6C 6C 3C 1C",
    "ⁿ": "00 D8 6C 6C 6C 6C 6C",
    "α": "00 00 00 00 00 76 DC D8 D8 D8 DC 76",
    "ß": "00 00 78 CC CC CC D8 CC C6 C6 C6 CC",
    "Γ": "00 00 FE C6 C6 C0 C0 C0 C0 C0 C0 C0",
    "π": "00 00 00 00 FE 6C 6C 6C 6C 6C 6C 6C",
    "Σ": "00 00 00 FE C6 60 30 18 30 60 C6 FE",
    "σ": "00 00 00 00 00 7E D8 D8 D8 D8 D8 70",
    "µ": "00 00 00 00 66 66 66 66 66 7C 60 60 C0",
    "τ": "00 00 00 00 76 DC 18 18 18 18 18 18",
    "Φ": "00 00 00 7E 18 3C 66 66 66 3C 18 7E",
    "Θ": "00 00 00 38 6C C6 C6 FE C6 C6 6C 38",
    "Ω": "00 00 38 6C C6 C6 C6 6C 6C 6C 6C EE",
    "δ": "00 00 1E 30 18 0C 3E 66 66 66 66 3C",
    "∞": "00 00 00 00 00 7E DB DB DB 7E",
    "φ": "00 00 00 03 06 7E DB DB F3 7E 60 C0",
    "ε": "00 00 1C 30 60 60 7C 60 60 60 30 1C",
    "∩": "00 00 00 7C C6 C6 C6 C6 C6 C6 C6 C6",
    "¥": "00 00 C3 66 3C 18 FF 18 FF 18 18 18",
    "¢": "00 18 18 7E C3 C0 C0 C0 C3 7E 18 18",
    "½": "00 C0 C0 C2 C6 CC 18 30 60 CE 9B 06 0C 1F",
    "¼": "00 C0 C0 C2 C6 CC 18 30 66 CE 96 3E 06 06",
    "Ç": "00 00 3C 66 C2 C0 C0 C0 C2 66 3C 0C 06 7C",
    "ç": "00 00 00 00 3C 66 60 60 66 3C 0C 06 3C",
    "î": "00 18 3C 66 00 38 18 18 18 18 18 3C",
    "Ä": "00 C6 00 10 38 6C C6 C6 FE C6 C6 C6",
    "Å": "38 6C 38 00 38 6C C6 C6 FE C6 C6 C6",
    "É": "18 30 60 00 FE 66 60 7C 60 60 66 FE",
    "û": "00 30 78 CC 00 CC CC CC CC CC CC 76",
    "ÿ": "00 00 C6 00 00 C6 C6 C6 C6 C6 C6 7E 06 0C 78",
    "Ö": "00 C6 00 7C C6 C6 C6 C6 C6 C6 C6 7C",
    "Ü": "00 C6 00 C6 C6 C6 C6 C6 C6 C6 C6 7C",
    "á": "00 18 30 60 00 78 0C 7C CC CC CC 76",
    "ó": "00 18 30 60 00 7C C6 C6 C6 C6 C6 7C",
    "ú": "00 18 30 60 00 CC CC CC CC CC CC 76",
    "↔": "00 00 00 00 00 24 66 FF 66 24",
    "-": "00 00 00 00 00 00 00 7E",
    "0": "00 00 7C C6 C6 CE DE F6 E6 C6 C6 7C",
    "@": "00 00 7C C6 C6 C6 DE DE DE DC C0 7C",
    "æ": "00 00 00 00 00 6E 3B 1B 7E D8 DC 77",
    "₧": "00 FC 66 66 7C 62 66 6F 66 66 66 F3",
    "ƒ": "00 0E 1B 18 18 18 7E 18 18 18 18 18 D8 70",
    "⌠": "00 00 0E 1B 1B 1B 18 18 18 18 18 18 18 18 18 18",
}


# The box-drawing characters by their arms (up, down, left, right), each
# 0 (none), 1 (a single line) or 2 (a double one). The font draws every
# double and mixed one as its single-line character: the build draws them.
BOXES = {
    "│": (1, 1, 0, 0), "┤": (1, 1, 1, 0), "╡": (1, 1, 2, 0), "╢": (2, 2, 1, 0), "╖": (0, 2, 1, 0),
    "╕": (0, 1, 2, 0), "╣": (2, 2, 2, 0), "║": (2, 2, 0, 0), "╗": (0, 2, 2, 0), "╝": (2, 0, 2, 0),
    "╜": (2, 0, 1, 0), "╛": (1, 0, 2, 0), "┐": (0, 1, 1, 0), "└": (1, 0, 0, 1), "┴": (1, 0, 1, 1),
    "┬": (0, 1, 1, 1), "├": (1, 1, 0, 1), "─": (0, 0, 1, 1), "┼": (1, 1, 1, 1), "╞": (1, 1, 0, 2),
    "╟": (2, 2, 0, 1), "╚": (2, 0, 0, 2), "╔": (0, 2, 0, 2), "╩": (2, 0, 2, 2), "╦": (0, 2, 2, 2),
    "╠": (2, 2, 0, 2), "═": (0, 0, 2, 2), "╬": (2, 2, 2, 2), "╧": (1, 0, 2, 2), "╨": (2, 0, 1, 1),
    "╤": (0, 1, 2, 2), "╥": (0, 2, 1, 1), "╙": (2, 0, 0, 1), "╘": (1, 0, 0, 2), "╒": (0, 1, 0, 2),
    "╓": (0, 2, 0, 1), "╫": (2, 2, 1, 1), "╪": (1, 1, 2, 2), "┘": (1, 0, 1, 0), "┌": (0, 1, 0, 1),
}

# Where the VGA's lines run in the 8 x 16 cell: a single vertical line is
# columns 3-4, a double one columns 2-3 and 5-6; a single horizontal line is
# row 7, a double one rows 5 and 7.
BANDS = {1: (3, 4), 2: (2, 6)}     # the columns a vertical line covers
HOLLOW = 4                          # the column between a double line's strokes
ROW_BANDS = {1: (7, 7), 2: (5, 7)}  # the rows a horizontal line covers
ROW_HOLLOW = 6


def box(arms):
    """A box-drawing glyph after the VGA's rules. An arm runs from the cell's
    edge into the line it meets: to that line's near side where it goes
    straight through, to its far side where it turns or ends. A double arm is
    a band hollowed down its middle, up to the middle of a double line it
    meets; a single line lies over any double one, and one with both arms
    goes straight across."""
    up, down, left, right = arms
    vertical, horizontal = max(up, down), max(left, right)
    fill, hollow, single = set(), set(), set()
    for kind, upward in ((up, True), (down, False)):
        if not kind:
            continue
        if kind == 1 and up == down:
            rows = range(16)
        elif not horizontal:
            rows = range(0, 8) if upward else range(7, 16)
        else:
            top, bottom = ROW_BANDS[horizontal]
            through = bool(left and right)
            end = (top if through else bottom) if upward else (bottom if through else top)
            rows = range(0, end + 1) if upward else range(end, 16)
        first, last = BANDS[kind]
        cells = {(row, column) for row in rows for column in range(first, last + 1)}
        if kind == 1:
            single |= cells
            continue
        fill |= cells
        if horizontal == 2:
            rows = range(0, ROW_HOLLOW + 1) if upward else range(ROW_HOLLOW, 16)
        hollow |= {(row, HOLLOW) for row in rows}
    for kind, leftward in ((left, True), (right, False)):
        if not kind:
            continue
        if kind == 1 and left == right:
            columns = range(8)
        elif not vertical:
            columns = range(0, 5) if leftward else range(3, 8)
        else:
            first, last = BANDS[vertical]
            through = bool(up and down)
            end = (first if through else last) if leftward else (last if through else first)
            columns = range(0, end + 1) if leftward else range(end, 8)
        top, bottom = ROW_BANDS[kind]
        cells = {(row, column) for row in range(top, bottom + 1) for column in columns}
        if kind == 1:
            single |= cells
            continue
        fill |= cells
        if vertical == 2:
            columns = range(0, HOLLOW + 1) if leftward else range(HOLLOW, 8)
        hollow |= {(ROW_HOLLOW, column) for column in columns}
    dots = (fill - hollow) | single
    return bytes(sum(0x80 >> column for column in range(8) if (row, column) in dots) for row in range(16))


# Codes the VGA itself draws alike: the blanks.
ALIKE_ON_THE_VGA = {0x00, 0x20, 0xFF}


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
        elif character in ROWS:
            rows = bytes(int(row, 16) for row in ROWS[character].split())
            bitmaps += rows + bytes(16 - len(rows))
        elif character in ACCENTED:
            letter, accent = ACCENTED[character]
            bitmaps += bytes(ACCENTS[accent]) + unicode[letter][5:]
        elif character in WIDE:
            bitmaps += wide(character)
        elif character in BOXES and 2 in BOXES[character]:
            bitmaps += box(BOXES[character])
        elif character in unicode:
            bitmaps += unicode[character]
        else:
            sys.exit(f"{font}: no glyph for {character!r} (byte {byte:#04x}), and none drawn")
    # The rules draw the font's single-line characters as the font has them.
    for character, arms in BOXES.items():
        if 2 not in arms and unicode.get(character) != box(arms):
            sys.exit(f"{font}: {character!r} is not the box-drawing rules' (make_page.py BANDS)")
    # Two codes the VGA draws apart must not share a glyph: a font that
    # aliases one character to another's would.
    shared = {}
    for byte in range(256):
        if byte not in ALIKE_ON_THE_VGA:
            shared.setdefault(bytes(bitmaps[byte * 16:byte * 16 + 16]), []).append(byte)
    alike = [" ".join(f"{byte:#04x} {CP437[byte]}" for byte in group) for group in shared.values() if len(group) > 1]
    if alike:
        sys.exit(f"{font}: codes the VGA draws apart share a glyph: " + "; ".join(alike))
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
