"""The binding gives the bytes that the C++ library and the tool give for the same value and
options: every output, every option, and the golden corpus's cases."""

import base64
import hashlib

import pytest
import quiltmark
from support import (
    CORPUS_KEYS,
    NOT_TOOL_FLAGS,
    as_bytes,
    binding_output,
    env_path,
    parse_corpus_line,
    parse_outcome,
    png_rgba,
    reference_outputs,
    run_tool,
    tool_args,
)

# Every option away from its default at least once, inputs of every kind (ASCII, other
# Unicode, bytes that are no UTF-8, a NUL inside, a long one), sizes from 1 to 512, and the
# limits at their edges.
CASES = [
    ("alice@example.com", 200, {}),
    ("alice@example.com", 64, {"padding": 0.0}),
    ("bob", 1, {}),
    ("bob", 7, {"padding": 0.5}),
    ("日本語", 48, {"color_saturation": 0.9, "grayscale_saturation": 0.3}),
    ("Zoë", 100, {"color_lightness": (0.2, 0.6), "grayscale_lightness": [0.1, 0.95]}),
    ("user64", 128, {"hue_restrictions": [0, 120.5, 240]}),
    ("user97", 80, {"hue_restrictions": []}),
    ("user97", 80, {"background_color": "#336699"}),
    ("charlie", 33, {"background_color": "#fA0", "padding": 0.25}),
    ("x", 24, {"png_supersampling": 3}),
    ("user24", 64, {"max_complexity": -1}),  # over the default limit, checked no more
    ("user24", 64, {"max_complexity": 104}),
    ("edge", 512, {"max_icon_size": 512}),
    ("long", 16, {"max_input_length": 4}),
    ("a" * 5000, 40, {"hue_restrictions": [359.9], "color_saturation": 0.0, "max_complexity": -1}),
    (b"\xff\xfe not UTF-8", 64, {"background_color": "#000"}),
    (b"nul\x00inside", 32, {}),
    ("1e-5", 20, {"padding": 1e-5, "color_saturation": 1, "grayscale_lightness": (0, 1)}),
    ("round", 96, {"radius": 0.5, "background_color": "#fff"}),
    ("rounded", 50, {"radius": 0.1, "padding": 0.0}),
]
# Refusals, compared by message.
ERROR_CASES = [
    ("", 64, {}),
    ("x", 0, {}),
    ("x", 5000, {}),
    ("hello", 64, {"max_input_length": 3}),
    ("user24", 64, {}),
    ("x", 64, {"padding": 0.7}),
    ("x", 64, {"background_color": "red"}),
    ("x", 64, {"color_lightness": (0.8, 0.2)}),
    ("x", 64, {"hue_restrictions": [10, float("inf")]}),
    ("x", 64, {"png_supersampling": 17}),
    ("x", 64, {"radius": 0.6}),
]


def test_the_table_sets_every_option():
    assert set(CORPUS_KEYS) == set(quiltmark.default_options())
    assert {name for _, _, options in CASES for name in options} == set(CORPUS_KEYS)


@pytest.fixture(scope="module")
def reference():
    return reference_outputs(CASES + ERROR_CASES)


def outputs(value, size, options):
    """Every output through each way the binding offers: the module's functions, a Generator,
    and an Icon."""
    g = quiltmark.Generator(**options)
    icon = g.icon(value, size)
    return {
        "svg": [
            quiltmark.svg(value, size, **options),
            g.svg(value, size),
            icon.svg(),
        ],
        "png": [quiltmark.png(value, size, **options), g.png(value, size), icon.png()],
        "webp": [quiltmark.webp(value, size, **options), g.webp(value, size), icon.webp()],
        "q75.webp": [
            quiltmark.webp(value, size, 75, **options),
            g.webp(value, size, quality=75),
            icon.webp(75),
        ],
    }


@pytest.mark.parametrize("n", range(len(CASES)))
def test_every_output_is_the_librarys(reference, n):
    value, size, options = CASES[n]
    for name, got in outputs(value, size, options).items():
        want = reference[n][name]
        assert isinstance(want, bytes), f"{name}: {want}"
        for i, b in enumerate(got):
            assert as_bytes(b) == want, f"{name}, way {i}: {len(as_bytes(b))} bytes, want {len(want)}"


@pytest.mark.parametrize("n", range(len(ERROR_CASES)))
def test_every_refusal_is_the_librarys(reference, n):
    value, size, options = ERROR_CASES[n]
    want = reference[len(CASES) + n]
    calls = {
        "svg": lambda: quiltmark.svg(value, size, **options),
        "png": lambda: quiltmark.png(value, size, **options),
        "webp": lambda: quiltmark.webp(value, size, **options),
        "q75.webp": lambda: quiltmark.webp(value, size, quality=75, **options),
    }
    for name, call in calls.items():
        assert isinstance(want[name], str), name
        assert binding_output(call) == want[name], name
    assert binding_output(lambda: quiltmark.Generator(**options).svg(value, size)) == want["svg"]


TOOL_CASES = [
    c
    for c in CASES
    if not NOT_TOOL_FLAGS & set(c[2]) and b"\x00" not in as_bytes(c[0]) and not str(c[0]).startswith("-")
]


@pytest.mark.parametrize("fmt", ["svg", "png"])
@pytest.mark.parametrize("case", TOOL_CASES, ids=lambda c: repr(c)[:60])
def test_svg_and_png_are_the_tools(case, fmt):
    value, size, options = case
    want = run_tool(tool_args(value, size, fmt, options))
    got = getattr(quiltmark, fmt)(value, size, **options)
    assert as_bytes(got) == want


def test_data_uris_carry_the_outputs():
    for fmt, media in (("svg", "image/svg+xml"), ("png", "image/png"), ("webp", "image/webp")):
        uri = quiltmark.data_uri("alice", 48, fmt, padding=0.2)
        prefix = f"data:{media};base64,"
        assert uri.startswith(prefix), uri[:40]
        body = as_bytes(getattr(quiltmark, fmt)("alice", 48, padding=0.2))
        assert base64.b64decode(uri[len(prefix) :], validate=True) == body
    assert quiltmark.data_uri("alice") == quiltmark.Generator().data_uri("alice", format="svg")


def test_a_str_is_its_utf8_bytes():
    for value in ["alice@example.com", "日本語", "Zoë", "\U0001f600 emoji", "nul\x00"]:
        assert quiltmark.svg(value, 32) == quiltmark.svg(value.encode(), 32)
        assert quiltmark.png(value, 32) == quiltmark.png(value.encode(), 32)


def corpus_lines():
    path = env_path("QUILTMARK_SOURCE_DIR") / "tests" / "golden" / "corpus.txt"
    lines = [line for line in path.read_text(encoding="ascii").splitlines() if line and line[0] != "#"]
    assert len(lines) > 1000, path
    return lines


def is_nan(v):
    return isinstance(v, float) and v != v


def corpus_outcome(value, size, options, png):
    """A case's outcome through the binding, in the terms of parse_outcome. A NaN setting is
    refused by the binding itself, as a ValueError, where the library's error is recorded."""
    if any(is_nan(v) for v in options.values()):
        with pytest.raises(ValueError, match="must be a number, not NaN"):
            quiltmark.Generator(**options)
        return None
    try:
        icon = quiltmark.Generator(cache_size=16, **options).icon(value, size)
    except quiltmark.QuiltmarkError as e:
        return {"error": str(e)}
    got = {}
    try:
        got["svg"] = hashlib.sha256(icon.svg().encode()).hexdigest()
    except quiltmark.QuiltmarkError as e:
        got["svg-error"] = str(e)
    if png:
        try:
            data = icon.png()
        except quiltmark.QuiltmarkError as e:
            got["png-error"] = str(e)
        else:
            width, height, pixels = png_rgba(data)
            got["png"] = f"{width}x{height}:{hashlib.sha256(pixels).hexdigest()}"
    return got


def test_the_golden_corpus():
    """Every case of the corpus gives through the binding the SVG text, the PNG pixels and the
    error texts recorded."""
    mismatches, decoded = [], 0
    for line in corpus_lines():
        value, size, options, png, outcome = parse_corpus_line(line)
        want = parse_outcome(outcome)
        got = corpus_outcome(value, size, options, png)
        if got is None:
            assert "error" in want, line
            continue
        decoded += "png" in got
        if got != want:
            mismatches.append(f"{line}\n  got: {got}")
    assert not mismatches, f"{len(mismatches)} cases differ; the first:\n" + "\n".join(mismatches[:5])
    assert decoded > 1000

