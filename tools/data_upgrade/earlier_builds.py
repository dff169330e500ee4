#!/usr/bin/env python3
"""Writes data/upgrade/earlier_builds.json: for each data file, every path that any build before
the records of applied files shipped, with each state it had there ("value", "object" or
"absent") and the builds' versions of the file that had it (0 the newest). A data folder made by
such a build has no record of what it was made from; the program takes the version its file is
nearest to as the one it was made from.

    tools/data_upgrade/earlier_builds.py [REVISION]    # from the project's root; REVISION: HEAD

Builds from the commit that first seeded a data folder of its own (366bf8c) on are counted, up to
REVISION. Run again only when data files that earlier builds shipped are missing from the table.
"""
import json
import os
import subprocess
import sys

FILES = ["gestures.json", "config.json", "events.json", "mode_controller.json", "in_air_keyboard.json",
         "speech_command_bars.json"]
FIRST = "366bf8c"


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
USAGE = "usage: tools/data_upgrade/earlier_builds.py [REVISION]\n  writes data/upgrade/earlier_builds.json from the builds up to REVISION (default HEAD)\n"


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True, check=False)


def revision_of(args):
    """The revision asked for, or the exit status of a usage answer: nothing is read or written then."""
    if any(a in ("--help", "-h") for a in args):
        sys.stdout.write(USAGE)
        return 0
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.stderr.write(f"earlier_builds.py: unexpected {' '.join(args)}\n" + USAGE)
        return 2
    revision = args[0] if args else "HEAD"
    if git("rev-parse", "--verify", "--quiet", f"{revision}^{{commit}}").returncode != 0:
        sys.stderr.write(f"earlier_builds.py: no commit is named {revision}\n" + USAGE)
        return 2
    return revision


def versions(name, revision):
    revs = git("rev-list", f"{FIRST}^..{revision}", "--", f"data/{name}").stdout.split()
    texts = []
    for rev in revs + [FIRST]:
        shown = git("show", f"{rev}:data/{name}")
        if shown.returncode == 0 and shown.stdout not in texts:
            texts.append(shown.stdout)
    return [json.loads(t) for t in texts]


def states(document, path=(), out=None):
    out = {} if out is None else out
    if isinstance(document, dict):
        out[path] = ["object"]
        for key, value in document.items():
            states(value, path + (key,), out)
    else:
        out[path] = ["value", document]
    return out


def main():
    revision = revision_of(sys.argv[1:])
    if isinstance(revision, int):
        return revision
    table = {}
    for name in FILES:
        each = [states(v) for v in versions(name, revision)]
        paths = sorted(set().union(*[s.keys() for s in each]))
        rows = []
        for path in paths:
            seen = []
            for version, s in enumerate(each):
                state = s.get(path, ["absent"])
                for entry in seen:
                    if entry[0] == state:
                        entry[1].append(version)
                        break
                else:
                    seen.append([state, [version]])
            rows.append([list(path), seen])
        table[name] = rows
    with open(os.path.join(ROOT, "data", "upgrade", "earlier_builds.json"), "w", encoding="ascii") as out:
        out.write("{\n")
        for i, name in enumerate(FILES):
            out.write(json.dumps(name) + ": [\n")
            lines = [json.dumps(row, ensure_ascii=True, separators=(",", ":")) for row in table[name]]
            out.write(",\n".join(lines) + "\n]" + ("," if i + 1 < len(FILES) else "") + "\n")
        out.write("}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
