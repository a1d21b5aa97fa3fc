"""The module's exceptions: the library's status code and text, and where
the system gave one, its reason."""

from __future__ import annotations

import os
from typing import Optional, Union


class Error(OSError):
    """A picture could not be read or written.

    ``code`` is the library's status code (``QIM_*``, for instance 4 when no
    format has the file name's extension, 7 when the file cannot be read),
    ``text`` the library's text for it, ``filename`` the file, ``errno`` the
    system's reason where there is one (else None) and ``detail`` more than
    the text says, or None.
    """

    def __init__(self, code: int, text: str, filename: Optional[Union[str, bytes]] = None,
                 errno: Optional[int] = None, detail: Optional[str] = None) -> None:
        if isinstance(filename, bytes):
            filename = os.fsdecode(filename)
        super().__init__(errno, os.strerror(errno) if errno else text, filename)
        self.code = code
        self.text = text
        self.detail = detail

    def __str__(self) -> str:
        message = f"{self.code}: {self.text}"
        if self.detail:
            message += f" ({self.detail})"
        if self.errno:
            message += f": {os.strerror(self.errno)}"
        return f"{self.filename}: {message}" if self.filename is not None else message

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.code!r}, {self.text!r}, {self.filename!r})"

    def __reduce__(self):
        # Exceptions cross processes (a pool's or a cluster's workers) by pickling.
        return (type(self), (self.code, self.text, self.filename, self.errno, self.detail))


class ReadError(Error):
    """Reading a picture failed (no format for the name, a missing or bad
    file, a picture too big for ``max_bytes``)."""


class WriteError(Error):
    """Writing a picture failed; the old file, if any, is as it was."""
