"""Every error kind of the library reaches Python as its own exception with its fields, and
every bad argument is a clear TypeError or ValueError, never a crash."""

import pickle

import pytest
import quiltmark
from quiltmark import (
    CacheCreationFailedError,
    ComplexityLimitExceededError,
    GenerationFailedError,
    InvalidIconError,
    InvalidInputError,
    InvalidSizeError,
    QuiltmarkError,
    RenderFailedError,
    ValueTooLargeError,
)

UNLIMITED = {"max_icon_size": -1}

# (call, class, fields, message): every kind that a call of the public API can give.
LIBRARY_ERRORS = [
    (
        lambda: quiltmark.svg(""),
        InvalidInputError,
        {"field": "input", "value": "", "reason": "cannot be empty"},
        "quiltmark: invalid input for input: cannot be empty (got: )",
    ),
    (
        lambda: quiltmark.png("a", background_color="red"),
        InvalidInputError,
        {"field": "background_color", "value": "red"},
        "invalid configuration: quiltmark: invalid input for background_color: must be a valid "
        "hex color in #RGB or #RRGGBB format (got: red)",
    ),
    (
        lambda: quiltmark.Generator(cache_size=0),
        InvalidInputError,
        {"field": "cacheSize", "value": "0", "reason": "must be positive"},
        "quiltmark: invalid input for cacheSize: must be positive (got: 0)",
    ),
    (
        lambda: quiltmark.webp("a", 64, 101),
        InvalidInputError,
        {"field": "quality", "value": "101"},
        "quiltmark: invalid input for quality: must be between 1 and 100 (got: 101)",
    ),
    (
        lambda: quiltmark.Generator().icon("a").data_uri("gif"),
        InvalidInputError,
        {"field": "format", "value": "gif"},
        'quiltmark: invalid input for format: must be "svg", "png" or "webp" (got: gif)',
    ),
    (
        lambda: quiltmark.svg("a", 0),
        InvalidSizeError,
        {"size": 0},
        "quiltmark: invalid size: must be positive, got 0",
    ),
    (
        lambda: quiltmark.Generator().png("a", -(2**63)),
        InvalidSizeError,
        {"size": -(2**63)},
        "quiltmark: invalid size: must be positive, got -9223372036854775808",
    ),
    (
        lambda: quiltmark.Icon().webp(),
        InvalidIconError,
        {"reason": "icon data is nil"},
        "quiltmark: invalid icon: icon data is nil",
    ),
    (
        lambda: quiltmark.png("a", 1 << 20, **UNLIMITED),
        RenderFailedError,
        {"format": "PNG"},
        "quiltmark: PNG rendering failed: quiltmark: optimized renderer: image too large: "
        "1048576 x 1048576 pixels exceeds the limit of 16384 x 16384",
    ),
    (
        lambda: quiltmark.Generator(**UNLIMITED).webp("a", 16384),
        RenderFailedError,
        {"format": "WebP"},
        "quiltmark: WebP rendering failed: quiltmark: WebP writer: image too large: 16384 x 16384 "
        "pixels exceeds WebP's limit of 16383 x 16383",
    ),
    (
        # The library reads every negative limit as none, the engine only -1.
        lambda: quiltmark.svg("alice", 10000, max_icon_size=-2),
        GenerationFailedError,
        {"input": "alice", "size": 10000},
        'quiltmark: generation failed for input "alice" (size 10000): quiltmark: engine: '
        "generation failed: icon size 10000 exceeds maximum allowed size 4096",
    ),
    (
        lambda: quiltmark.svg("abcd", max_input_length=3),
        ValueTooLargeError,
        {"parameter_name": "InputLength", "limit": 3, "actual": 4},
        "quiltmark: InputLength of 4 exceeds configured limit of 3",
    ),
    (
        lambda: quiltmark.Generator().icon("a", 4097),
        ValueTooLargeError,
        {"parameter_name": "IconSize", "limit": 4096, "actual": 4097},
        "quiltmark: IconSize of 4097 exceeds configured limit of 4096",
    ),
    (
        lambda: quiltmark.svg("user24", 64),
        ComplexityLimitExceededError,
        {"limit": 100, "actual": 104, "input_hash": "18727a6252479..."},
        "quiltmark: complexity score of 104 exceeds limit of 100 for input hash 18727a6252479...",
    ),
    (
        lambda: quiltmark.data_uri("alice", max_complexity=1),
        ComplexityLimitExceededError,
        {"limit": 1},
        None,
    ),
    (
        # A setting out of its range is an error of no kind.
        lambda: quiltmark.svg("a", padding=0.7),
        QuiltmarkError,
        {},
        "invalid configuration: padding must be between 0.0 and 0.5, got 0.700000",
    ),
    (
        lambda: quiltmark.Generator(hue_restrictions=[0, 400]),
        QuiltmarkError,
        {},
        "invalid configuration: hue restriction at index 1 must be between 0.0 and 360.0, got "
        "400.000000",
    ),
]


@pytest.mark.parametrize("call, cls, fields, message", LIBRARY_ERRORS)
def test_library_errors_are_their_kinds(call, cls, fields, message):
    with pytest.raises(QuiltmarkError) as caught:
        call()
    e = caught.value
    assert type(e) is cls
    for name, value in fields.items():
        assert getattr(e, name) == value, name
    if message is not None:
        assert str(e) == message
    assert e.message == str(e) == e.args[0]


# No call of the public API gives CacheCreationFailed (the library checks the size first), nor
# a cause of another kind; the samples are the library's own errors, wrapped under "sample".
SAMPLES = [
    ("QuiltmarkError", {}, "sample: a plain error", None),
    (
        "InvalidInputError",
        {"field": "field", "value": "bad\\xff", "reason": "reason"},
        "sample: quiltmark: invalid input for field: reason (got: bad\\xff)",
        None,
    ),
    ("InvalidSizeError", {"size": -3}, "sample: quiltmark: invalid size: must be positive, got -3", None),
    ("InvalidIconError", {"reason": "reason"}, "sample: quiltmark: invalid icon: reason", None),
    ("RenderFailedError", {"format": "PNG"}, None, ValueTooLargeError),
    ("GenerationFailedError", {"input": "input", "size": 64}, None, ValueTooLargeError),
    (
        "CacheCreationFailedError",
        {"size": -5},
        "sample: quiltmark: cache creation failed (size -5): quiltmark: IconSize of 5000 exceeds "
        "configured limit of 4096",
        ValueTooLargeError,
    ),
    ("ValueTooLargeError", {"parameter_name": "InputLength", "limit": 1, "actual": 2}, None, None),
    (
        "ComplexityLimitExceededError",
        {"limit": 100, "actual": 104, "input_hash": "0123456789abc..."},
        None,
        None,
    ),
]


@pytest.mark.parametrize("kind, fields, message, cause", SAMPLES)
def test_every_kind_keeps_its_fields_and_cause(kind, fields, message, cause):
    with pytest.raises(QuiltmarkError) as caught:
        quiltmark._quiltmark._raise_sample_error(kind)
    e = caught.value
    assert type(e).__name__ == kind and type(e).__module__ == "quiltmark"
    assert {name: getattr(e, name) for name in fields} == fields
    if message is not None:
        assert str(e) == message
    if cause is None:
        assert e.__cause__ is None
    else:
        assert type(e.__cause__) is cause
        assert (e.__cause__.parameter_name, e.__cause__.limit, e.__cause__.actual) == ("IconSize", 4096, 5000)
        assert str(e).endswith(": " + str(e.__cause__))
    # Exceptions cross process pools whole.
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is type(e) and back.args == e.args and str(back) == str(e)
    assert {name: getattr(back, name) for name in fields} == fields


def test_every_kind_is_a_quiltmark_error():
    kinds = {cls for _, cls, _, _ in LIBRARY_ERRORS} | {CacheCreationFailedError}
    assert len(kinds) == 9
    assert all(issubclass(k, QuiltmarkError) for k in kinds)
    assert not issubclass(QuiltmarkError, (TypeError, ValueError))


BIG = 2**64

# (call, exception, message or part of it): refused before the library sees them.
BAD_ARGUMENTS = [
    (lambda: quiltmark.svg(None), TypeError, "value must be str or bytes, not NoneType"),
    (lambda: quiltmark.svg(42), TypeError, "value must be str or bytes, not int"),
    (lambda: quiltmark.png(bytearray(b"a")), TypeError, "value must be str or bytes, not bytearray"),
    (lambda: quiltmark.svg(memoryview(b"a")), TypeError, "not memoryview"),
    (lambda: quiltmark.Generator().svg(["a"]), TypeError, "value must be str or bytes, not list"),
    (lambda: quiltmark.svg("a", "64"), TypeError, "size must be an int, not str"),
    (lambda: quiltmark.svg("a", 64.0), TypeError, "size must be an int, not float"),
    (lambda: quiltmark.svg("a", True), TypeError, "size must be an int, not bool"),
    (lambda: quiltmark.svg("a", None), TypeError, "size must be an int, not NoneType"),
    (lambda: quiltmark.png("a", BIG), ValueError, "size is out of range: must fit in a signed 64-bit integer, got 18446744073709551616"),
    (lambda: quiltmark.png("a", -BIG), ValueError, "size is out of range"),
    (lambda: quiltmark.svg("a", padding="0.1"), TypeError, "padding must be a number, not str"),
    (lambda: quiltmark.svg("a", padding=None), TypeError, "padding must be a number, not NoneType"),
    (lambda: quiltmark.svg("a", padding=False), TypeError, "padding must be a number, not bool"),
    (lambda: quiltmark.svg("a", padding=float("nan")), ValueError, "padding must be a number, not NaN"),
    (lambda: quiltmark.svg("a", color_saturation=10**400), ValueError, "color_saturation is out of range: too large for a float"),
    (lambda: quiltmark.svg("a", color_lightness=0.5), TypeError, "color_lightness must be a (min, max) pair, not float"),
    (lambda: quiltmark.svg("a", color_lightness="ab"), TypeError, "color_lightness must be a (min, max) pair, not str"),
    (lambda: quiltmark.svg("a", grayscale_lightness=(0.1,)), ValueError, "grayscale_lightness must be a (min, max) pair, got 1 items"),
    (lambda: quiltmark.svg("a", grayscale_lightness=(0.1, "x")), TypeError, "grayscale_lightness[1] must be a number, not str"),
    (lambda: quiltmark.svg("a", color_lightness=(float("nan"), 1)), ValueError, "color_lightness[0] must be a number, not NaN"),
    (lambda: quiltmark.svg("a", hue_restrictions=120), TypeError, "hue_restrictions must be a list of numbers, not int"),
    (lambda: quiltmark.svg("a", hue_restrictions={1, 2}), TypeError, "hue_restrictions must be a list of numbers, not set"),
    (lambda: quiltmark.svg("a", hue_restrictions="0,120"), TypeError, "not str"),
    (lambda: quiltmark.svg("a", hue_restrictions=[0, float("nan")]), ValueError, "hue_restrictions[1] must be a number, not NaN"),
    (lambda: quiltmark.svg("a", background_color=b"#fff"), TypeError, "background_color must be a str, not bytes"),
    (lambda: quiltmark.svg("a", background_color=0xFFFFFF), TypeError, "background_color must be a str, not int"),
    (lambda: quiltmark.svg("a", png_supersampling=8.0), TypeError, "png_supersampling must be an int, not float"),
    (lambda: quiltmark.svg("a", max_icon_size=2**63), ValueError, "max_icon_size is out of range"),
    (lambda: quiltmark.svg("a", max_complexity="100"), TypeError, "max_complexity must be an int, not str"),
    (lambda: quiltmark.webp("a", 64, 2.5), TypeError, "quality must be an int, not float"),
    (lambda: quiltmark.webp("a", 64, quality="high"), TypeError, "quality must be an int, not str"),
    (lambda: quiltmark.webp("a", 64, 2**40), ValueError, "quality is out of range: 1099511627776"),
    (lambda: quiltmark.Icon().webp(quality=1.5), TypeError, "quality must be an int, not float"),
    (lambda: quiltmark.data_uri("a", 64, b"png"), TypeError, "format must be a str, not bytes"),
    (lambda: quiltmark.Generator(cache_size=1.5), TypeError, "cache_size must be an int, not float"),
    (lambda: quiltmark.Generator(cache_size=BIG), ValueError, "cache_size is out of range"),
    (lambda: quiltmark.svg("a", paddin=0.1), TypeError, "svg() got an unexpected keyword argument 'paddin'"),
    (lambda: quiltmark.Generator(corner=0.1), TypeError, "Generator() got an unexpected keyword argument 'corner'"),
    (lambda: quiltmark.Generator().svg("a", padding=0.1), TypeError, "svg() got an unexpected keyword argument 'padding'"),
    (lambda: quiltmark.png(), TypeError, "png() missing required argument 'value'"),
    (lambda: quiltmark.png(size=64), TypeError, "png() missing required argument 'value'"),
    (lambda: quiltmark.svg("a", 64, 1), TypeError, "svg() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: quiltmark.webp("a", 64, None, 1), TypeError, "webp() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda: quiltmark.svg("a", 64, size=64), TypeError, "svg() got multiple values for argument 'size'"),
    (lambda: quiltmark.Generator().data_uri("a", value="b"), TypeError, "data_uri() got multiple values for argument 'value'"),
    (lambda: quiltmark.Generator.svg(object(), "a"), TypeError, None),
    (lambda: quiltmark.Generator.cache_metrics(quiltmark.Icon()), TypeError, "expected a quiltmark.Generator"),
    (lambda: quiltmark.Icon.png(quiltmark.Generator()), TypeError, "expected a quiltmark.Icon"),
    # Instances made without __init__ hold no object to use.
    (lambda: quiltmark.Generator.__new__(quiltmark.Generator).svg("a"), TypeError, "Generator.__init__() was not called"),
    (lambda: quiltmark.Generator.__new__(quiltmark.Generator).options, TypeError, "Generator.__init__() was not called"),
    (lambda: quiltmark.Icon.__new__(quiltmark.Icon).png(), TypeError, "Icon.__init__() was not called"),
    # A str holding a lone surrogate has no UTF-8 form; Python says which character, where.
    (lambda: quiltmark.svg("a\ud800b"), UnicodeEncodeError, "can't encode character '\\ud800' in position 1: surrogates not allowed"),
    (lambda: quiltmark.Generator().png("\udfff"), UnicodeEncodeError, "surrogates not allowed"),
    (lambda: quiltmark.svg("a", background_color="#\ud800ff"), UnicodeEncodeError, "surrogates not allowed"),
    (lambda: quiltmark.data_uri("a", format="s\udc80g"), UnicodeEncodeError, "surrogates not allowed"),
]


@pytest.mark.parametrize("call, exc, message", BAD_ARGUMENTS)
def test_bad_arguments_raise_clear_errors(call, exc, message):
    with pytest.raises(exc) as caught:
        call()
    assert not isinstance(caught.value, QuiltmarkError)
    if message is not None:
        assert message in str(caught.value)


def test_numbers_of_other_types_are_taken_by_value():
    class Index:
        def __index__(self):
            return 64

    class Real:
        def __float__(self):
            return 0.25

    assert quiltmark.png("a", Index()) == quiltmark.png("a", 64)
    assert quiltmark.svg("a", 64, padding=Real(), hue_restrictions=(Index(),)) == quiltmark.svg(
        "a", 64, padding=0.25, hue_restrictions=[64.0]
    )
    # Infinity is a number, out of every range: the library refuses it.
    with pytest.raises(QuiltmarkError, match=r"padding must be between 0.0 and 0.5, got \+Inf"):
        quiltmark.svg("a", padding=float("inf"))


def test_huge_values_are_refused_or_made_whole():
    huge = "x" * (16 << 20)
    with pytest.raises(ValueTooLargeError) as caught:
        quiltmark.svg(huge)
    assert (caught.value.limit, caught.value.actual) == (1 << 20, 16 << 20)
    icon = quiltmark.Generator(max_input_length=-1).icon(huge.encode(), 16)
    assert len(icon.hash) == 40 and icon.svg().startswith("<svg")
    # A huge colour is refused with the library's message, value and all.
    with pytest.raises(InvalidInputError) as caught:
        quiltmark.Generator(background_color="#" + "f" * 100000)
    assert len(caught.value.value) == 100001


def test_errors_leave_the_generator_usable():
    g = quiltmark.Generator(max_complexity=103)
    for call in (lambda: g.svg(""), lambda: g.svg("a", 0), lambda: g.svg(None), lambda: g.svg("user24")):
        with pytest.raises((QuiltmarkError, TypeError)):
            call()
    assert g.svg("a", 64) == quiltmark.svg("a", 64, max_complexity=103)
