"""What the binding's tests share: the programs they compare with, the golden corpus's notation
for cases, and a PNG decoder (the standard library's zlib and struct, no third-party package).

CTest sets the environment: QUILTMARK_TOOL (the built tool), QUILTMARK_REFERENCE (the C++
library's outputs, reference_outputs.cpp), QUILTMARK_SOURCE_DIR and QUILTMARK_BUILD_DIR.
"""

import os
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

import quiltmark


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run the tests through CTest")
    return Path(value)


# Each keyword option with its key in the golden corpus's notation, which is also the tool's
# flag (--KEY) where the tool has one. Every option of the binding must be here, so that a new
# one is held to the library's and the tool's bytes too.
CORPUS_KEYS = {
    "color_saturation": "color-saturation",
    "grayscale_saturation": "grayscale-saturation",
    "color_lightness": "color-lightness",
    "grayscale_lightness": "grayscale-lightness",
    "hue_restrictions": "hue-restrictions",
    "padding": "padding",
    "background_color": "bg-color",
    "png_supersampling": "png-supersampling",
    "max_icon_size": "max-icon-size",
    "max_input_length": "max-input-length",
    "max_complexity": "max-complexity",
    "radius": "radius",
}
# The limits the tool sets from its own flags (--max-size is serve's), not from these names.
NOT_TOOL_FLAGS = {"max_icon_size", "max_input_length"}


def number(value):
    # repr() is the shortest text that reads back as the same float, as the C++ side's
    # from_chars reads it.
    return repr(float(value)) if isinstance(value, float) else str(value)


def option_text(name, value):
    if name in ("color_lightness", "grayscale_lightness", "hue_restrictions"):
        return ",".join(number(v) for v in value)
    return number(value)


# ---- The golden corpus's notation (tests/golden/golden.hpp) ----


def quote(data):
    out = ['"']
    for b in data:
        c = chr(b)
        if c == "\\" or c == '"':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append(f"\\x{b:02x}")
    out.append('"')
    return "".join(out)


def as_bytes(value):
    return value.encode() if isinstance(value, str) else value


def format_case(value, size, options):
    """A case line that reference_outputs.cpp reads."""
    fields = [f"size={size}"]
    for name, v in options.items():
        key = CORPUS_KEYS[name]
        if name == "background_color":
            fields.append(f"{key}={quote(v.encode())}")
        elif name == "hue_restrictions" and not v:
            continue  # the notation leaves the default out
        else:
            fields.append(f"{key}={option_text(name, v)}")
    fields.append(f"in={quote(as_bytes(value))}")
    return " ".join(fields) + " => -"


class _Reader:
    def __init__(self, text):
        self.text = text
        self.at = 0

    def take(self, prefix):
        if self.text.startswith(prefix, self.at):
            self.at += len(prefix)
            return True
        return False

    def word(self):
        end = self.text.find(" ", self.at)
        end = len(self.text) if end < 0 else end
        w = self.text[self.at : end]
        self.at = end
        return w

    def quoted(self):
        out = bytearray()
        while True:
            if not self.take('"'):
                raise ValueError(f"expected a quoted text at {self.text[self.at:self.at + 40]!r}")
            piece = bytearray()
            while True:
                c = self.text[self.at]
                self.at += 1
                if c == '"':
                    break
                if c != "\\":
                    piece += c.encode("latin-1")
                    continue
                e = self.text[self.at]
                self.at += 1
                if e == "x":
                    piece.append(int(self.text[self.at : self.at + 2], 16))
                    self.at += 2
                else:
                    piece += {"\\": b"\\", '"': b'"', "t": b"\t", "n": b"\n", "r": b"\r"}[e]
            count = 1
            if self.take("*"):
                start = self.at
                while self.at < len(self.text) and self.text[self.at].isdigit():
                    self.at += 1
                count = int(self.text[start : self.at])
            out += piece * count
            if not self.take("+"):
                return bytes(out)


def parse_corpus_line(line):
    """(value bytes, size, options, png wanted, expected text) of a corpus line."""
    r = _Reader(line)
    size, options, png, value = 64, {}, True, None
    keyword = {v: k for k, v in CORPUS_KEYS.items()}
    while not r.take("=> "):
        eq = line.index("=", r.at)
        key = line[r.at : eq]
        r.at = eq + 1
        if key == "in":
            value = r.quoted()
        elif key == "bg-color":
            options["background_color"] = r.quoted().decode()
        else:
            w = r.word()
            if key == "size":
                size = int(w)
            elif key == "formats":
                png = False
            elif key in ("color-lightness", "grayscale-lightness"):
                options[keyword[key]] = tuple(float(x) for x in w.split(","))
            elif key == "hue-restrictions":
                options[keyword[key]] = [float(x) for x in w.split(",")]
            elif key in ("png-supersampling", "max-icon-size", "max-input-length", "max-complexity"):
                options[keyword[key]] = int(w)
            else:
                options[keyword[key]] = float(w)
        r.take(" ")
    return value, size, options, png, line[r.at :]


def unquote(text):
    """The bytes of a quoted text of the notation."""
    return _Reader(text).quoted()


def parse_outcome(text):
    """A corpus line's outcome ("svg=<sha-256> png=<w>x<h>:<sha-256>", "error=<quoted>", ...)
    as a dict; quoted texts as the binding shows a library message."""
    r, out = _Reader(text), {}
    while r.at < len(text):
        eq = text.index("=", r.at)
        key = text[r.at : eq]
        r.at = eq + 1
        if text.startswith('"', r.at):
            out[key] = r.quoted().decode("utf-8", "backslashreplace")
        else:
            out[key] = r.word()
        r.take(" ")
    return out


# ---- PNG ----


def png_rgba(data):
    """(width, height, pixels as 8-bit RGBA), for the 8-bit RGB and RGBA files the library
    writes."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, idat = 8, bytearray()
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and color in (2, 6) and interlace == 0, (depth, color, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * bpp
    prev = bytearray(stride)
    rows = bytearray()
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1 : start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + prev[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 0xFF
        else:
            assert kind == 0, f"filter type {kind}"
        rows += row
        prev = row
    if bpp == 3:
        rgba = bytearray(width * height * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = rows[0::3], rows[1::3], rows[2::3]
        rgba[3::4] = b"\xff" * (width * height)
        rows = rgba
    return width, height, bytes(rows)


# ---- The tool and the C++ library ----


def run_tool(args):
    """The tool's standard output for `args`, run with an environment and a home of its own so
    that no QUILTMARK_* variable or configuration file of the machine changes its settings."""
    with tempfile.TemporaryDirectory() as home:
        done = subprocess.run(
            [str(env_path("QUILTMARK_TOOL")), *args],
            env={"HOME": home, "PATH": "/usr/bin:/bin"},
            cwd=home,
            capture_output=True,
            timeout=60,
        )
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout


def tool_args(value, size, fmt, options):
    args = ["generate", f"--size={size}", f"--format={fmt}"]
    for name, v in options.items():
        args.append(f"--{CORPUS_KEYS[name]}={option_text(name, v)}")
    return [*args, "--", as_bytes(value)]


def reference_outputs(cases):
    """For each (value, size, options) the C++ library's outputs: a dict of "svg", "png",
    "webp" and "q75.webp" to bytes, or to the error message (a str) in their place."""
    with tempfile.TemporaryDirectory() as out:
        lines = "".join(format_case(*c) + "\n" for c in cases)
        subprocess.run(
            [str(env_path("QUILTMARK_REFERENCE")), out],
            input=lines.encode(),
            check=True,
            timeout=300,
        )
        results = []
        for n in range(len(cases)):
            got = {}
            for name in ("svg", "png", "webp", "q75.webp"):
                path = Path(out, f"{n}.{name}")
                error = Path(out, f"{n}.{name}.error")
                got[name] = error.read_text(errors="backslashreplace") if error.exists() else path.read_bytes()
            results.append(got)
        return results


def binding_output(call):
    """What a call gives, or the message of the library error it raises."""
    try:
        return call()
    except quiltmark.QuiltmarkError as e:
        return str(e)
