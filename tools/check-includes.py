#!/usr/bin/env python3
"""Fails when a source file includes a header across a forbidden arrow.

The folders of the program may use only the folders below them:
platform <- service <- api, rest <- workflow <- app and cli; render <- workflow;
movie and fit beside them (on platform); browser <- app; workflow <- keyring (Qt) <- app
and cli. The core never includes Qt.
Usage: tools/check-includes.py [ROOT]
"""
import pathlib
import re
import sys

ALLOWED = {
    "platform": {"platform"},
    "service": {"service", "platform"},
    "api": {"api", "service", "platform"},
    "rest": {"rest", "service", "platform"},
    "render": {"render", "platform"},
    "movie": {"movie", "platform"},
    "fit": {"fit", "platform"},
    "workflow": {"workflow", "api", "rest", "render", "movie", "fit", "service", "platform"},
    "keyring": {"keyring", "workflow", "service", "platform"},
    "cli": {"cli", "keyring", "workflow", "movie", "fit", "service", "platform"},
    "browser": {"browser", "platform"},
    "app": {"app", "browser", "keyring", "workflow", "movie", "fit", "service", "platform"},
}
CORE = {"platform", "service", "api", "rest", "render", "movie", "fit", "workflow"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in {".h", ".cpp", ".hpp", ".cc", ".in"}:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, header = match.groups()
                top = header.split("/", 1)[0]
                where = f"{path.relative_to(root)}:{number}"
                if quote == '"' and "/" in header and top in ALLOWED and top not in allowed:
                    problems.append(f"{where}: {folder}/ may not include {header}")
                if folder in CORE and re.match(r"Q[A-Za-z]+(/|$)|qt", header):
                    problems.append(f"{where}: the core may not include Qt ({header})")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-includes: {len(problems)} include(s) across a forbidden arrow",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
