"""Whitespace tokens as pellomantix counts them, for every script of the suite.

A token is a maximal run of characters outside the 25 Unicode White_Space code points;
str.isspace(), str.split() and re's \\s differ from that set, so the suite counts with this.
"""

from __future__ import annotations

import re

WHITESPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
              "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
TOKEN = re.compile(f"[^{re.escape(WHITESPACE)}]+")


def token_spans(text: str) -> list[tuple[int, int]]:
    return [m.span() for m in TOKEN.finditer(text)]


def token_list(text: str) -> list[str]:
    return TOKEN.findall(text)


def count_tokens(text: str) -> int:
    return len(TOKEN.findall(text))
