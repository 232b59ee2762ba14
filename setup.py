"""Builds the extension with the project's own CMake build, so that pip's
module is compiled from the same sources with the same flags as the CMake
build's (python/CMakeLists.txt, target remezfir_python), then puts it and its
stub python/remezfir.pyi where the wheel takes them.

Needs cmake, a C++20 compiler and the libraries the README lists; no network.
CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default 4)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(remezfir\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call(
            [
                "cmake",
                "-S",
                str(ROOT),
                "-B",
                str(build_dir),
                f"-DPython_EXECUTABLE={sys.executable}",
                # Optimised, without the debug information of the default
                # RelWithDebInfo (27 MB of the module's 28).
                "-DCMAKE_BUILD_TYPE=Release",
                "-DREMEZFIR_PYTHON=ON",
                "-DREMEZFIR_TESTS=OFF",
                "-DREMEZFIR_BENCH=OFF",
            ]
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call(
            ["cmake", "--build", str(build_dir), "--target", "remezfir_python", "-j", jobs]
        )
        built = Path((build_dir / "python" / "module-path.txt").read_text().strip())
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        shutil.copyfile(ROOT / "python" / "remezfir.pyi", target.parent / "remezfir.pyi")


setup(
    version=project_version(),
    ext_modules=[Extension("remezfir", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
)
