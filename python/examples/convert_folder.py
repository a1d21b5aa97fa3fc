"""Converting a folder of pictures: on every core of one machine with
concurrent.futures, and across the workers of a Dask cluster with the same
function."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import vlqim


def convert(source, target_folder, extension):
    """Writes the picture in `source` into `target_folder` in the format of
    `extension`, reducing its colours where that format needs fewer."""
    target = Path(target_folder) / f"{Path(source).stem}.{extension}"
    picture = vlqim.read(source)
    if picture.depth == 24 and 24 not in vlqim.format_of(target).writes:
        picture = vlqim.reduce(picture, "7r8g4b")
    vlqim.write(target, picture)
    return str(target)


def pictures_in(folder):
    return sorted(str(p) for p in Path(folder).iterdir() if p.is_file())


def convert_folder(folder, target_folder, extension, workers=None):
    """One machine: threads side by side (vlqim lets go of Python's lock)."""
    sources = pictures_in(folder)
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(convert, sources, [target_folder] * len(sources), [extension] * len(sources)))


def convert_folder_on(client, folder, target_folder, extension):
    """A Dask cluster: the same function on its workers (the folders on
    storage they all see)."""
    futures = client.map(convert, pictures_in(folder), target_folder=target_folder, extension=extension)
    return client.gather(futures)
