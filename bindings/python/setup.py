"""Builds the extension module with the repository's own CMake build (bindings/python's
CMakeLists.txt, as `cmake --build` builds it) and packs it with the package's Python files.

Nothing is downloaded: CMake finds pybind11 and the libraries that Debian installs
(scripts/install-deps.sh test). Environment:
  QUILTMARK_SOURCE_DIR   the repository (default: the one holding this folder)
  CMAKE_BUILD_PARALLEL_LEVEL   parallel build jobs (default: one per CPU)
  QUILTMARK_CMAKE_ARGS   further arguments for CMake's configure step
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("QUILTMARK_SOURCE_DIR") or HERE.parent.parent)


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(quiltmark VERSION (\S+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake",
            "-S",
            str(SOURCE),
            "-B",
            str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQUILTMARK_BUILD_TESTS=OFF",
            "-DQUILTMARK_BUILD_BENCH=OFF",
            "-DQUILTMARK_INSTALL=OFF",
            "-DQUILTMARK_BUILD_PYTHON=ON",
            # The interpreter that runs this build is the one the module is for.
            f"-DPython3_EXECUTABLE={sys.executable}",
            *shlex.split(os.environ.get("QUILTMARK_CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "quiltmark_python", "-j", jobs], check=True
        )
        built = build / "bindings" / "python" / "quiltmark" / Path(self.get_ext_filename(ext.name)).name
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["quiltmark"],
    package_data={"quiltmark": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("quiltmark._quiltmark", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
