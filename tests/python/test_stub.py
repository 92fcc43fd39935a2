# test_stub.py: the type stub korvelux.pyi says what the module is: mypy's stubtest finds every name and class of
# each at run time, and the parameters of each function (which stubtest cannot read from pybind11's functions) are
# compared with the signature pybind11 writes on the first line of its docstring.
import ast
import inspect
import os
import subprocess
import sys

import pytest

import korvelux

HERE = os.path.dirname(os.path.abspath(__file__))
STUB = os.path.join(os.path.dirname(korvelux.__file__), "korvelux.pyi")


def test_stubtest_finds_the_stub_and_the_module_alike(tmp_path):
    environment = dict(os.environ, MYPYPATH=os.path.dirname(korvelux.__file__), MYPY_CACHE_DIR=str(tmp_path))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "korvelux", "--allowlist",
         os.path.join(HERE, "stubtest_allowlist.txt")],
        env=environment, capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stdout + result.stderr


def runtime_parameters(function):
    """(name, has a default, keyword only) of each parameter, from pybind11's "name(a: T, b: U = x, *, c: V) -> R"."""
    first = function.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(") ->")]
    parts, depth, current = [], 0, ""
    for character in inside:
        depth += character in "[(" and 1 or character in "])" and -1 or 0
        if character == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += character
    if current.strip():
        parts.append(current.strip())
    parameters, keyword_only = [], False
    for part in parts:
        if part == "*":
            keyword_only = True
            continue
        name = part.split(":")[0].split("=")[0].strip()
        parameters.append((name, "=" in part, keyword_only))
    return parameters


def stub_parameters(definition):
    arguments = definition.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [False] * (len(positional) - len(arguments.defaults)) + [True] * len(arguments.defaults)
    parameters = [(a.arg, d, False) for a, d in zip(positional, defaults)]
    parameters += [(a.arg, d is not None, True) for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return parameters


def stub_functions():
    """(qualified name, runtime object, stub definition) of every function and method the stub declares."""
    tree = ast.parse(open(STUB).read())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, getattr(korvelux, node.name), node
        elif isinstance(node, ast.ClassDef) and isinstance(getattr(korvelux, node.name, None), type):
            cls = getattr(korvelux, node.name)
            for member in node.body:
                decorated = any(isinstance(d, (ast.Name, ast.Attribute)) for d in member.decorator_list) \
                    if isinstance(member, ast.FunctionDef) else True
                if isinstance(member, ast.FunctionDef) and not decorated:
                    yield f"{node.name}.{member.name}", getattr(cls, member.name), member


FUNCTIONS = [f for f in stub_functions() if (f[1].__doc__ or "").startswith(f[0].split(".")[-1] + "(")]


def test_every_function_of_the_stub_is_compared():
    # The functions pybind11 made (and not the ones Python gives every class) are all among those compared.
    compared = {name for name, _, _ in FUNCTIONS}
    for name in ("focus_metrics", "Camera.__init__", "Camera.capture", "Camera.frames", "Camera.pulse",
                 "Frame.write_fits", "Frame.colour", "FrameStream.close"):
        assert name in compared


@pytest.mark.parametrize("name,runtime,definition", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_each_function_takes_the_parameters_the_stub_says(name, runtime, definition):
    ran = runtime_parameters(runtime)
    said = stub_parameters(definition)
    if any(n.startswith("*") for n, _, _ in ran):
        # **kwargs or *args at run time (configure, __exit__): the stub names what they take.
        ran = [p for p in ran if not p[0].startswith("*")]
        said = said[:len(ran)]
    assert ran == said
