#!/usr/bin/env bash
# Fails on a C++ file that clang-format would change (every file: seconds),
# and on a clang-tidy warning (.clang-tidy) in the product files a change
# touches. Tidy reads build/full's compile commands, so build that first; it
# takes some 20 s a file, which is why it checks the change, not the tree.
#
#   tools/check-style.sh           tidy: what changed since QUENMARK_TIDY_BASE
#                                  (default HEAD~1), committed or not
#   tools/check-style.sh --all     tidy: every product file
#   tools/check-style.sh FILE...   tidy: these files
#   tools/check-style.sh --fix     rewrite every file the way clang-format wants
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The folders whose code ships; tests and benchmarks are formatted, not tidied
# (gtest's and Google Benchmark's macros trip half the checks by design).
product='^(platform|service|api|rest|render|movie|fit|workflow|keyring|browser|app|cli)/'

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/quenmark-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/quenmark-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/check-style: clang-format would change /' >&2
  rm -f /tmp/quenmark-format.$$
  echo "check-style: run tools/check-style.sh --fix (in a commit of its own)" >&2
  exit 1
fi
rm -f /tmp/quenmark-format.$$

db="build/full/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "check-style: no $db; build the full preset first" >&2
  exit 1
fi

if [ "${1:-}" = "--all" ]; then
  mapfile -t changed < <(printf '%s\n' "${sources[@]}")
elif [ $# -gt 0 ]; then
  changed=("$@")
else
  base="${QUENMARK_TIDY_BASE:-HEAD~1}"
  if git rev-parse -q --verify "$base^{commit}" >/dev/null; then
    mapfile -t changed < <({ git diff --name-only "$base" -- '*.cpp' '*.h'
                             git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
  else
    changed=() # a clone of one commit: nothing to compare with
  fi
fi

# A header is checked through the source file of the same name (the header
# filter of .clang-tidy reports on it from there).
declare -A wanted=()
for file in "${changed[@]}"; do
  [[ "$file" =~ $product ]] && [ -f "$file" ] || continue
  case "$file" in
    *.h) [ -f "${file%.h}.cpp" ] && wanted["${file%.h}.cpp"]=1 ;;
    *.cpp) wanted["$file"]=1 ;;
  esac
done
mapfile -t units < <(python3 - "$db" "${!wanted[@]}" <<'EOF'
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for name in sys.argv[2:]:
    if os.path.realpath(name) in known:
        print(name)
EOF
)
if [ ${#units[@]} -eq 0 ]; then
  echo "check-style: formatting clean; no changed product file for clang-tidy"
  exit 0
fi
echo "check-style: clang-tidy on ${#units[@]} file(s)"
printf '%s\n' "${units[@]}" |
  xargs -P "${QUENMARK_JOBS:-2}" -n 1 clang-tidy -p build/full --quiet --warnings-as-errors='*' 2>/dev/null
