"""The README's example: a folder converted with concurrent.futures on one
machine and with Dask on a local cluster of two worker processes, giving the
same files."""

import inspect
import logging
import os
import sys
from pathlib import Path

import pytest

import vlqim
from conftest import make_picture

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
README = Path(__file__).resolve().parents[2] / "README.md"
sys.path.insert(0, str(EXAMPLES))
import convert_folder as example  # noqa: E402


@pytest.fixture
def folder(tmp_path):
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    for k, depth in enumerate([24, 24, 8, 4, 1, 24]):
        vlqim.write(pictures / f"p{k}.{'ppm' if depth == 24 else 'bmp'}", make_picture(depth, 32, 48, seed=k))
    return pictures


def test_the_readme_shows_the_example():
    readme = README.read_text()
    for function in (example.convert, example.convert_folder, example.convert_folder_on):
        body = inspect.getsource(function)
        assert "\n".join("    " + line if line else "" for line in body.splitlines()) in readme, function.__name__


def test_one_machine(folder, tmp_path):
    (tmp_path / "out").mkdir()
    written = example.convert_folder(folder, tmp_path / "out", "iff")
    assert [Path(w).name for w in written] == [f"p{k}.iff" for k in range(6)]
    for source, target in zip(example.pictures_in(folder), written):
        assert (vlqim.read(target).rgb() == vlqim.read(source).rgb()).all()


def test_dask_cluster_of_two_worker_processes(folder, tmp_path, monkeypatch):
    distributed = pytest.importorskip("distributed")
    # The workers are new processes: they import the example and the module
    # from where this process does.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(EXAMPLES), os.environ.get("PYTHONPATH", "")]))
    (tmp_path / "one").mkdir()
    (tmp_path / "cluster").mkdir()
    expected = example.convert_folder(folder, tmp_path / "one", "spr")

    # Any free ports, no dashboard; everything is shut down when the block
    # ends, also on a failure.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, scheduler_port=0,
                                  dashboard_address=None, memory_limit=0, silence_logs=logging.ERROR,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        client.wait_for_workers(2, timeout=60)
        assert len(client.scheduler_info()["workers"]) == 2
        written = example.convert_folder_on(client, folder, tmp_path / "cluster", "spr")
        workers = set(client.run(os.getpid).values())
    assert len(workers) == 2 and os.getpid() not in workers
    assert [Path(w).name for w in written] == [Path(e).name for e in expected]
    for ours, theirs in zip(written, expected):
        assert Path(ours).read_bytes() == Path(theirs).read_bytes()
