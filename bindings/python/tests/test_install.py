"""The package installs offline both ways the README gives, and imports from where it went:
`cmake --install` into the interpreter's directory under a prefix, and pip with
--no-build-isolation --no-index into a venv made with --system-site-packages and with
--target, from a copy of the repository as a user has it."""

import fnmatch
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
import quiltmark
from support import env_path

# What the installed package must make, compared with the package in the build tree.
CHECK = (
    "import sys, quiltmark\n"
    "print(quiltmark.__file__)\n"
    "sys.stdout.flush()\n"
    "sys.stdout.buffer.write(quiltmark.png('alice@example.com', 64, padding=0.1))\n"
)


def clean_env(**extra):
    # Nothing of the test's own environment (PYTHONPATH names the build tree) reaches the
    # interpreter; pip asks no index and no one about its own version.
    env = {"PATH": os.environ["PATH"], "HOME": os.environ.get("HOME", "/"), "LC_ALL": "C.UTF-8"}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1", PYTHONNOUSERSITE="1")
    env.update(extra)
    return env


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, timeout=900, **kwargs)
    assert done.returncode == 0, f"{args}:\n{done.stdout.decode()}\n{done.stderr.decode()}"
    return done.stdout


def check_import(python, where, env):
    out = run([str(python), "-c", CHECK], env=env, cwd=where.parent)
    path, _, png = out.partition(b"\n")
    assert Path(path.decode()).is_relative_to(where), path
    assert png == quiltmark.png("alice@example.com", 64, padding=0.1)


def test_cmake_install(tmp_path):
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", str(env_path("QUILTMARK_BUILD_DIR")), "--prefix", str(prefix),
         "--component", "python"])
    site = prefix / os.environ["QUILTMARK_PYTHON_INSTALL_DIR"]
    assert sorted(p.name for p in (site / "quiltmark").iterdir()) == sorted(
        ["__init__.py", "__init__.pyi", "_errors.py", "py.typed",
         Path(quiltmark._quiltmark.__file__).name]
    )
    # The prefix holds the package alone: the module needs no libquiltmark beside it.
    check_import(sys.executable, prefix, clean_env(PYTHONPATH=str(site)))


def copy_repository(to):
    source = env_path("QUILTMARK_SOURCE_DIR")
    build = env_path("QUILTMARK_BUILD_DIR").resolve()

    def ignore(folder, names):
        skipped = {n for n in names if n in (".git", "__pycache__", "node_modules")}
        skipped |= set(fnmatch.filter(names, "*.egg-info"))
        if Path(folder).resolve() == source.resolve():
            skipped |= set(fnmatch.filter(names, "build*"))
        skipped |= {n for n in names if Path(folder, n).resolve() == build}
        return skipped

    shutil.copytree(source, to, ignore=ignore, symlinks=True)


@pytest.fixture(scope="module")
def repository(tmp_path_factory):
    to = tmp_path_factory.mktemp("checkout") / "quiltmark"
    copy_repository(to)
    return to


def pip_install(python, repository, *args):
    # Two jobs: no test may count on more cores.
    env = clean_env(CMAKE_BUILD_PARALLEL_LEVEL="2")
    run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", *args,
         str(repository / "bindings" / "python")], env=env, cwd=repository)


def test_pip_into_a_venv_and_into_a_target(repository, tmp_path):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    pip_install(venv / "bin" / "python", repository)
    check_import(venv / "bin" / "python", venv, clean_env())

    target = tmp_path / "target"
    pip_install(sys.executable, repository, "--target", str(target))
    check_import(sys.executable, target, clean_env(PYTHONPATH=str(target)))
    assert (target / "quiltmark" / "__init__.pyi").exists() and (target / "quiltmark" / "py.typed").exists()
