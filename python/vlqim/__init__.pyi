# Type hints of the vlqim package (the functions' docstrings say more).
import os
from dataclasses import dataclass
from typing import Iterable, Optional, Sequence, Tuple, Union

import numpy as np

from ._errors import Error as Error, ReadError as ReadError, WriteError as WriteError

PathLike = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
FormatChoice = Union[None, int, str, "Format"]

DEFAULT_MAX_BYTES: int
LIBRARY_VERSION: int
OK: int
OUT_OF_MEMORY: int
NOT_SUPPORTED: int
BAD_OPTION: int
NOT_FOUND: int
BAD_MAGIC: int
BAD_SIZE: int
READ_FAILED: int
WRITE_FAILED: int
BAD_ARGUMENT: int
LIMIT_PIXELS: int
LIMIT_BYTES: int
LIMIT_IMAGES: int
LIMIT_SCANS: int
LIMIT_WORK: int
STOPPED: int

@dataclass(frozen=True)
class Format:
    index: int
    name: str
    long_name: str
    extensions: Tuple[str, ...]
    reads: Tuple[int, ...]
    writes: Tuple[int, ...]

@dataclass(frozen=True)
class Info:
    format: Format
    width: int
    height: int
    depth: int
    palette: Optional[np.ndarray]

@dataclass
class Picture:
    pixels: np.ndarray
    palette: Optional[np.ndarray]
    depth: int
    format: Optional[Format] = ...
    delay: Optional[int] = ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def rgb(self) -> np.ndarray: ...
    def __array__(self, dtype: Optional[np.dtype] = ...) -> np.ndarray: ...

class Frames:
    count: int
    loop: Optional[int]
    width: int
    height: int
    depth: int
    palette: Optional[np.ndarray]
    format: Format
    def __iter__(self) -> Frames: ...
    def __next__(self) -> Picture: ...
    def __len__(self) -> int: ...
    def close(self) -> None: ...
    def __enter__(self) -> Frames: ...
    def __exit__(self, *exc: object) -> None: ...

def formats() -> Tuple[Format, ...]: ...
def format_of(path: PathLike) -> Format: ...
def info(path: PathLike, options: Optional[str] = ..., *, format: FormatChoice = ...) -> Info: ...
def read(path: PathLike, options: Optional[str] = ..., *, format: FormatChoice = ...,
         max_bytes: Optional[int] = ...) -> Picture: ...
def frames(path: PathLike, options: Optional[str] = ..., *, format: FormatChoice = ...,
           max_bytes: Optional[int] = ...) -> Frames: ...
def write(path: PathLike, pixels: Union[np.ndarray, Picture], palette: Optional[np.ndarray] = ...,
          options: Optional[str] = ..., *, depth: Optional[int] = ..., format: FormatChoice = ...) -> None: ...
def write_frames(path: PathLike, frames: Iterable[Union[np.ndarray, Picture]], palette: Optional[np.ndarray] = ...,
                 *, delay: int = ..., loop: Optional[int] = ..., options: Optional[str] = ...,
                 format: FormatChoice = ...) -> None: ...
def reduce(pixels: Union[np.ndarray, Picture], to: Union[str, Sequence[int]] = ...,
           method: str = ...) -> Picture: ...
