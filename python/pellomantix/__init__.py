"""Split documents into chunks of bounded size, each with its text and exact
character offsets into the source."""

from ._pellomantix import Chunk, chunk, chunk_files

__all__ = ["Chunk", "chunk", "chunk_files"]
