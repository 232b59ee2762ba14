"""The README's Python example runs as it stands and makes the files it names."""

import re
import runpy
import shutil
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_readme_example(tmp_path, monkeypatch):
    text = (ROOT / "README.md").read_text()
    section = text[text.index("## Python: `import remezfir`") :]
    blocks = re.findall(r"```python\n(.*?)```", section, flags=re.S)
    (tmp_path / "examples").mkdir()
    shutil.copy(ROOT / "examples" / "bandpass.json", tmp_path / "examples")
    (tmp_path / "example.py").write_text(blocks[0])
    monkeypatch.chdir(tmp_path)
    names = runpy.run_path("example.py")
    assert names["d"].verify["pass"] and names["best"].verify["pass"]
    assert names["A"].shape == (512,) and names["H"].shape == (512,)
    assert (tmp_path / "lowpass.h").read_text().startswith("/*")
    assert (tmp_path / "lowpass.png").read_bytes().startswith(b"\x89PNG")
