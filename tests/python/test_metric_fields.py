# test_metric_fields.py: the focus metrics' fields as the docs table and the type stub list them are the fields the
# module's dict and the live view's /metrics give, with the types the stub says.
import ast
import json
import os
import re
import signal
import subprocess
import time
import urllib.error
import urllib.request

import pytest

import korvelux
from test_focus_metrics import gaussian_star_field

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def stub_fields(class_name):
    """The keys of a TypedDict of python/korvelux.pyi and their annotations."""
    with open(os.path.join(SOURCE, "python", "korvelux.pyi"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == class_name:
            return {n.target.id: ast.unparse(n.annotation) for n in node.body if isinstance(n, ast.AnnAssign)}
    raise AssertionError(f"no class {class_name} in korvelux.pyi")


def docs_tables():
    """The field names of each table of docs/focus-metrics.md, in order: the frame's, then the brightest star's."""
    tables, current = [], None
    with open(os.path.join(SOURCE, "docs", "focus-metrics.md"), encoding="utf-8") as f:
        for line in f:
            row = re.match(r"^\| `([a-z_]+)` \|", line)
            if row:
                if current is None:
                    current = []
                    tables.append(current)
                current.append(row.group(1))
            elif not line.startswith("|"):
                current = None
    return tables


def module_metrics():
    places = [(40.3 + 60 * i, 40.7 + 60 * j) for i in range(4) for j in range(3)]
    m = korvelux.focus_metrics(gaussian_star_field(180, 260, 2.0, places))
    assert m["brightest"] is not None
    return m


def live_metrics():
    """One /metrics answer of `korvelux live` on the simulated camera, once a frame with a star has come."""
    tool = os.environ.get("KORVELUX_TOOL")
    if not tool:
        pytest.skip("the live view is not part of this build")
    process = subprocess.Popen(
        [tool, "live", "--simulate", "--sim-speed", "10", "--port", "0", "--exposure", "200"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    try:
        url = process.stdout.readline().strip()
        assert url.startswith("http://"), url
        deadline = time.monotonic() + 60
        while True:
            try:
                with urllib.request.urlopen(url.rstrip("/") + "/metrics", timeout=10) as answer:
                    metrics = json.loads(answer.read())
                if metrics["brightest"] is not None:
                    return metrics
            except urllib.error.HTTPError as e:
                if e.code != 503:  # no frame yet
                    raise
            assert time.monotonic() < deadline, "no frame with a star came"
            time.sleep(0.05)
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(timeout=30)


def test_the_docs_and_the_stub_name_what_the_module_gives():
    m = module_metrics()
    frame_table, star_table = docs_tables()[:2]
    assert set(frame_table) == set(m)
    assert set(star_table) == set(m["brightest"])
    assert set(stub_fields("FocusMetrics")) == set(m)
    assert set(stub_fields("Star")) == set(m["brightest"])


def test_the_module_gives_the_types_the_stub_says():
    m = module_metrics()
    for fields, values in ((stub_fields("FocusMetrics"), m), (stub_fields("Star"), m["brightest"])):
        for name, annotation in fields.items():
            value = values[name]
            if annotation == "int":
                assert isinstance(value, int) and not isinstance(value, bool), name
            elif annotation == "float":
                assert isinstance(value, float), name
            elif annotation.startswith("List"):
                assert isinstance(value, list), name
            elif annotation.startswith("Optional"):
                assert value is None or isinstance(value, dict), name
            else:
                raise AssertionError(f"{name}: an annotation this test does not know: {annotation}")


def test_live_metrics_carry_every_field_of_the_module():
    m = module_metrics()
    live = live_metrics()
    assert set(m) <= set(live)
    assert set(live["brightest"]) == set(m["brightest"])
    assert len(live["histogram"]) == 256
