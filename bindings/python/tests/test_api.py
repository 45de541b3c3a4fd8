"""The rest of the package's surface: Generator's cache and options, Icon, the version, and
the stubs and docstrings that document them."""

import ast
import hashlib
import inspect
import pydoc
import re
from pathlib import Path

import quiltmark
from support import env_path


def test_the_cache_counts_what_it_keeps():
    g = quiltmark.Generator(cache_size=2)
    assert g.cache_metrics() == (0, 0)
    g.svg("a", 64)
    g.png("a", 64)  # the same icon, another format
    g.icon("a", 64).webp()
    assert g.cache_metrics() == (2, 1)
    g.svg("a", 65)  # another size is another icon
    g.svg("b", 64)  # pushes "a" at 64 out
    g.svg("a", 64)
    assert g.cache_metrics() == (2, 4)
    assert g.cache_size == 2


def test_options_are_kept_and_shown():
    options = {
        "padding": 0.2,
        "background_color": "#fff",
        "hue_restrictions": [10, 20.5],
        "color_lightness": [0.1, 0.7],
        "max_complexity": -1,
    }
    g = quiltmark.Generator(cache_size=5, **options)
    want = quiltmark.default_options() | {
        "padding": 0.2,
        "background_color": "#fff",
        "hue_restrictions": (10.0, 20.5),
        "color_lightness": (0.1, 0.7),
        "max_complexity": -1,
    }
    assert g.options == want
    assert repr(g) == (
        "quiltmark.Generator(cache_size=5, color_lightness=(0.1, 0.7), hue_restrictions=(10.0, "
        "20.5), padding=0.2, background_color='#fff', max_complexity=-1)"
    )
    # None is no background, as the empty text.
    assert quiltmark.Generator(background_color=None).options["background_color"] == ""
    # The options rebuild an equal generator.
    again = quiltmark.Generator(**g.options)
    assert again.options == g.options and again.svg("x", 32) == g.svg("x", 32)


def test_an_icon_renders_every_format():
    icon = quiltmark.Generator(padding=0.1).icon("alice@example.com", 48)
    assert icon.hash == hashlib.sha1(b"alice@example.com").hexdigest()
    assert icon.size == 48
    assert repr(icon) == f"<quiltmark.Icon {icon.hash} size=48>"
    assert icon.svg() == quiltmark.svg("alice@example.com", 48, padding=0.1)
    assert icon.png() == quiltmark.png("alice@example.com", 48, padding=0.1)
    assert icon.webp(quality=60) == quiltmark.webp("alice@example.com", 48, 60, padding=0.1)
    assert icon.data_uri("png") == quiltmark.data_uri("alice@example.com", 48, "png", padding=0.1)
    empty = quiltmark.Icon()
    assert (empty.hash, empty.size, repr(empty)) == ("", 0, "quiltmark.Icon()")


def test_versions():
    cmake = (env_path("QUILTMARK_SOURCE_DIR") / "CMakeLists.txt").read_text()
    assert quiltmark.__version__ == re.search(r"project\(quiltmark VERSION (\S+)", cmake).group(1)
    assert quiltmark.encoder_version("png").startswith("quiltmark-png/")
    assert quiltmark.encoder_version("webp").startswith("quiltmark-webp/")
    assert quiltmark.encoder_version("gif") == ""


def stub_tree():
    return ast.parse((Path(quiltmark.__file__).parent / "__init__.pyi").read_text())


def test_the_stubs_list_what_the_module_has():
    tree = stub_tree()
    top = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            top[node.target.id] = node
    public = set(quiltmark.__all__) | {"__version__"}
    assert public <= set(top), public - set(top)
    # The keyword options: the stubs' Options are the module's, one for one.
    options = [n.target.id for n in top["Options"].body if isinstance(n, ast.AnnAssign)]
    assert options == list(quiltmark.default_options())
    # Every method and property of the classes.
    for cls in (quiltmark.Generator, quiltmark.Icon):
        stubbed = {n.name for n in top[cls.__name__].body if isinstance(n, ast.FunctionDef)}
        actual = {n for n in vars(cls) if not n.startswith("_")} | {"__init__"}
        assert stubbed == actual, cls
    # The exceptions' fields.
    for name in quiltmark.__all__:
        if name.endswith("Error") and name != "QuiltmarkError":
            fields = [a.arg for a in top[name].body[-1].args.args][2:]
            assert list(getattr(quiltmark, name)("m", *fields).__dict__) == fields, name


def test_signatures_and_help():
    params = inspect.signature(quiltmark.webp).parameters
    assert list(params) == ["value", "size", "quality", "options"]
    assert params["size"].default == quiltmark.DEFAULT_SIZE == 200
    assert params["options"].kind is inspect.Parameter.VAR_KEYWORD
    assert list(inspect.signature(quiltmark.Generator.data_uri).parameters) == ["self", "value", "size", "format"]
    text = pydoc.render_doc(quiltmark)
    for name, default in quiltmark.default_options().items():
        assert f"{name} = {default!r}" in text, name
    for name in quiltmark.__all__:
        obj = getattr(quiltmark, name)
        if callable(obj):
            assert obj.__module__ == "quiltmark" and obj.__doc__, name
