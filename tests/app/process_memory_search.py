#!/usr/bin/python3
"""Looks for a text in the memory of a running process, as one who reads it (a debugger, a core file)
would: in UTF-8 and in UTF-16, and, for texts longer than 16 characters, also their last 16 bytes,
since the allocator overwrites the start of a freed block with its own pointers. Prints one line per
copy found, with the mapping it lies in and the printable strings around it, and exits 1 when there
is any; exits 0 when there is none and 77 when the process's memory cannot be read (no ptrace
rights). Usage: process_memory_search.py PID TEXT"""
import re
import sys


def patterns(text):
    found = {}
    for name, codec in (("UTF-8", "utf-8"), ("UTF-16", "utf-16-le")):
        whole = text.encode(codec)
        found[name] = whole
        if len(whole) > 16:
            found[name + " tail"] = whole[-16:]
    return found


def main():
    pid, text = int(sys.argv[1]), sys.argv[2]
    try:
        maps = open(f"/proc/{pid}/maps").read().splitlines()
        memory = open(f"/proc/{pid}/mem", "rb", 0)
        memory.seek(int(maps[0].split("-")[0], 16))
        memory.read(1)
    except OSError as error:
        print(f"cannot read the memory of process {pid}: {error}", file=sys.stderr)
        return 77
    wanted = patterns(text)
    copies = 0
    for line in maps:
        fields = line.split()
        start, end = (int(a, 16) for a in fields[0].split("-"))
        where = fields[5] if len(fields) > 5 else "(anonymous)"
        if "r" not in fields[1] or where in ("[vvar]", "[vsyscall]"):
            continue
        try:
            memory.seek(start)
            data = memory.read(end - start)
        except OSError:
            continue
        seen = set()
        for name, pattern in wanted.items():
            for match in re.finditer(re.escape(pattern), data):
                # A tail that ends a whole copy is that copy.
                if match.end() in seen:
                    continue
                seen.add(match.end())
                copies += 1
                around = data[max(0, match.start() - 512):match.end() + 512]
                strings = [s.decode() for s in re.findall(rb"[\x20-\x7e]{5,}", around)]
                print(f"{name} copy at {start + match.start():#x} in {fields[0]} {where}; around it: {strings}")
    return 1 if copies else 0


if __name__ == "__main__":
    sys.exit(main())
