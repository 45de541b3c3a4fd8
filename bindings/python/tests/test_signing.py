"""sign_url: the signed form of a URL, as `quiltmark sign` makes it and `quiltmark serve`
checks it."""

import os
import subprocess

import pytest

import quiltmark
from support import env_path

SECRET = "s" * 32


def tool_sign(tmp_path, url, key_id="k1", secret=SECRET, *extra):
    keys = tmp_path / "keys"
    keys.write_text(f"{key_id}:{secret}\n")
    os.chmod(keys, 0o600)
    out = subprocess.run(
        [env_path("QUILTMARK_TOOL"), "sign", "--signing-keys", keys, *extra, url],
        check=True,
        capture_output=True,
        text=True,
        env={"HOME": str(tmp_path), "PATH": os.environ.get("PATH", "")},
    )
    return out.stdout.strip()


@pytest.mark.parametrize(
    "url",
    [
        "/v1/alice.svg",
        "/v1/alice%40example.com.png?size=64&padding=0.1",
        "https://icons.example.com/v1/b%C3%B6b.svg?sig=old.x&size=64",
    ],
)
def test_the_tools_signature(tmp_path, url):
    assert quiltmark.sign_url(url, "k1", SECRET) == tool_sign(tmp_path, url)
    assert quiltmark.sign_url(url, "k1", SECRET, expires=2000000000) == tool_sign(
        tmp_path, url, "k1", SECRET, "--exp", "2000000000"
    )


def test_a_str_secret_is_its_utf8_bytes():
    secret = "ü" * 16  # 32 bytes of UTF-8
    signed = quiltmark.sign_url("/v1/a.svg", "k", secret)
    assert signed == quiltmark.sign_url("/v1/a.svg", "k", secret.encode())
    assert signed.startswith("/v1/a.svg?sig=k.")
    assert signed != quiltmark.sign_url("/v1/a.svg", "k", "x" * 32)


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        (("/v1/a.svg", "k", "short"), {}, quiltmark.InvalidInputError),
        (("/v1/a.svg", "bad id", SECRET), {}, quiltmark.InvalidInputError),
        (("/v1/a.svg#frag", "k", SECRET), {}, quiltmark.InvalidInputError),
        (("/v1/a%zz.svg", "k", SECRET), {}, quiltmark.InvalidInputError),
        (("/v1/a.svg", "k", SECRET), {"expires": -1}, quiltmark.InvalidInputError),
        (("/v1/a.svg", "k", SECRET), {"expires": 1.5}, TypeError),
        (("/v1/a.svg", "k", SECRET), {"expires": 2**70}, ValueError),
        ((b"/v1/a.svg", "k", SECRET), {}, TypeError),
        (("/v1/a.svg", "k", bytearray(32)), {}, TypeError),
        (("/v1/a\ud800.svg", "k", SECRET), {}, UnicodeEncodeError),
    ],
)
def test_bad_arguments_raise(args, kwargs, error):
    with pytest.raises(error):
        quiltmark.sign_url(*args, **kwargs)
