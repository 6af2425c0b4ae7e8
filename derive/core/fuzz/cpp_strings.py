#!/usr/bin/env python3
"""Writes the string literals of C++ test files, one .rs file per literal.

    cpp_strings.py OUTDIR FILE.cpp...

Adjacent literals are joined as the compiler joins them; plain and raw
(R"delim(...)delim") literals are read with their escapes resolved. The unit
tests write their Rust inputs as such literals, so this turns them into seeds
for the fuzzers (the conformance tool then picks the items out of them).
"""
import hashlib
import os
import re
import sys

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def literals(src):
    """Yields the joined string literals of C++ source text."""
    i, n = 0, len(src)
    pending = None
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            i = src.find("\n", i)
            i = n if i < 0 else i
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if c == "'":  # character literal
            m = re.match(r"'(\\.|[^'\\])*'", src[i:])
            i += m.end() if m else 1
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(', src[i:])
        if raw and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_")):
            end = ")" + raw.group(1) + '"'
            j = src.find(end, i + raw.end())
            if j < 0:
                break
            pending = (pending or "") + src[i + raw.end():j]
            i = j + len(end)
            continue
        if c == '"':
            j = i + 1
            out = []
            while j < n and src[j] != '"':
                if src[j] == "\\" and j + 1 < n:
                    e = src[j + 1]
                    if e in SIMPLE_ESCAPES:
                        out.append(SIMPLE_ESCAPES[e])
                        j += 2
                    elif e == "x":
                        m = re.match(r"[0-9a-fA-F]+", src[j + 2:])
                        out.append(chr(int(m.group(0), 16) & 0xFF) if m else "x")
                        j += 2 + (m.end() if m else 0)
                    elif e in "01234567":
                        m = re.match(r"[0-7]{1,3}", src[j + 1:])
                        out.append(chr(int(m.group(0), 8)))
                        j += 1 + m.end()
                    else:
                        out.append(e)
                        j += 2
                else:
                    out.append(src[j])
                    j += 1
            pending = (pending or "") + "".join(out)
            i = j + 1
            continue
        if c.isspace():
            i += 1
            continue
        if pending is not None:
            yield pending
            pending = None
        i += 1
    if pending is not None:
        yield pending


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    count = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            src = f.read()
        for text in literals(src):
            if not re.search(r"\b(struct|enum|union)\b", text):
                continue
            # The tests mark expected underlines with guillemets.
            text = text.replace("\u00ab", "").replace("\u00bb", "")
            data = text.encode("utf-8", errors="surrogateescape")
            name = hashlib.sha1(data).hexdigest()[:16] + ".rs"
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)
            count += 1
    print(f"{count} string literals with items")


if __name__ == "__main__":
    main()
