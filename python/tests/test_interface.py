"""What a user reads of the module: help() for each function, and the type
hints of the .pyi files, which must name what the code takes."""

import ast
import inspect
import pydoc
from pathlib import Path

import pytest

import vlqim

STUB = Path(vlqim.__file__).with_name("__init__.pyi")


@pytest.mark.parametrize("function,words", [
    (vlqim.read, ["format", "options", "max_bytes", "ReadError"]),
    (vlqim.write, ["palette", "depth", "scratch file", "WriteError"]),
    (vlqim.frames, ["GIF", "delay"]),
    (vlqim.reduce, ["vga", "7r8g4b", "halftone"]),
])
def test_help_says_what_a_user_needs(function, words):
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    for word in words:
        assert word in text


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_the_type_hints_name_every_public_function_and_its_parameters():
    stubs = stub_functions()
    tree = ast.parse(STUB.read_text())
    stubbed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {t.id for n in tree.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    stubbed |= {a.asname or a.name for n in tree.body if isinstance(n, ast.ImportFrom) for a in n.names}
    for name in vlqim.__all__:
        assert name in stubbed, name
        value = getattr(vlqim, name)
        if inspect.isfunction(value):
            args = stubs[name].args
            hinted = [a.arg for a in args.args + args.kwonlyargs]
            assert hinted == list(inspect.signature(value).parameters), name
