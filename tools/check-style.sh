#!/usr/bin/env bash
# Fails on a C++ file that clang-format would change (every file: seconds),
# and on a clang-tidy warning (.clang-tidy) in the product files a change
# touches. Tidy reads build/full's compile commands, so build that first; it
# takes some 20 s a file, which is why it checks the change, not the tree.
#
#   tools/check-style.sh           tidy: every product file that differs from
#                                  the last commit recorded clean (tools/tidy-clean),
#                                  committed or not; QUENMARK_TIDY_BASE names
#                                  another commit to compare with
#   tools/check-style.sh --all     tidy: every product file; when clean, says how
#                                  to record the commit
#   tools/check-style.sh --record COMMIT
#                                  write COMMIT into tools/tidy-clean (after --all
#                                  was clean there), then commit that file
#   tools/check-style.sh FILE...   tidy: these files
#   tools/check-style.sh --fix     rewrite every file the way clang-format wants
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The folders whose code ships; tests and benchmarks are formatted, not tidied
# (gtest's and Google Benchmark's macros trip half the checks by design).
product='^(platform|service|api|rest|render|movie|fit|workflow|keyring|browser|app|cli)/'
record="tools/tidy-clean"

if [ "${1:-}" = "--record" ]; then
  [ $# -eq 2 ] || { echo "usage: tools/check-style.sh --record COMMIT" >&2; exit 2; }
  commit="$(git rev-parse -q --verify "$2^{commit}")" ||
    { echo "check-style: $2 is no commit" >&2; exit 2; }
  {
    echo "# The last commit at which tools/check-style.sh --all found no clang-tidy warning."
    echo "# tools/check-style.sh tidies every product file that differs from it."
    echo "$commit"
  } >"$record"
  echo "check-style: recorded $commit in $record; commit that file"
  exit 0
fi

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

# The commit to compare with: QUENMARK_TIDY_BASE, else the record's.
whole=0
if [ "${1:-}" = "--all" ]; then
  whole=1
elif [ $# -eq 0 ]; then
  if [ -n "${QUENMARK_TIDY_BASE:-}" ]; then
    base="$(git rev-parse -q --verify "$QUENMARK_TIDY_BASE^{commit}")" ||
      { echo "check-style: QUENMARK_TIDY_BASE=$QUENMARK_TIDY_BASE is no commit here" >&2; exit 1; }
  else
    recorded="$(grep -v '^#' "$record" 2>/dev/null | head -n 1 | tr -d '[:space:]')" || true
    base="$(git rev-parse -q --verify "${recorded:-none}^{commit}")" || base=""
    if [ -z "$base" ] && [ "$(git rev-parse --is-shallow-repository)" = "true" ]; then
      # A shallow clone lacks the history, not the record: its own newest
      # change is all it can check.
      if base="$(git rev-parse -q --verify 'HEAD~1^{commit}')"; then
        newest="HEAD~1"
      else
        base="$(git rev-parse HEAD)" newest="HEAD"
      fi
      echo "check-style: this shallow clone lacks the recorded ${recorded:-commit}; tidying" \
        "only what changed since $newest (git fetch --unshallow checks the whole change)"
    elif [ -z "$base" ]; then
      # No record, or history rewritten under it: nothing is known clean.
      echo "check-style: $record names no commit of this history (${recorded:-none});" \
        "tidying every product file (QUENMARK_TIDY_BASE names a commit to compare with)"
      whole=1
    fi
  fi
  # New checks apply to every file.
  if [ $whole -eq 0 ] && ! git diff --quiet "$base" -- .clang-tidy; then
    echo "check-style: .clang-tidy changed since ${base:0:12}; tidying every product file"
    whole=1
  fi
fi

if [ $whole -eq 1 ]; then
  changed=("${sources[@]}")
elif [ $# -gt 0 ]; then
  changed=("$@")
else
  # Against the commit's tree, not its history: a file the same as there is
  # as clean as there, whether or not that commit is an ancestor of this one
  # (a branch from before the record still has its older files checked).
  mapfile -t changed < <({ git diff --name-only --no-renames "$base" -- '*.cpp' '*.h'
                           git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
  since=" changed since ${base:0:12}"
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
echo "check-style: clang-tidy on ${#units[@]} file(s)${since:-}"
printf '%s\n' "${units[@]}" |
  xargs -P "${QUENMARK_JOBS:-2}" -n 1 clang-tidy -p build/full --quiet --warnings-as-errors='*' 2>/dev/null

# Only a tree whose C++ files are all committed can be recorded as clean.
if [ "${1:-}" = "--all" ]; then
  if [ -z "$(git status --porcelain -- '*.cpp' '*.h')" ]; then
    echo "check-style: every product file is tidy at $(git rev-parse HEAD); record it with"
    echo "  tools/check-style.sh --record $(git rev-parse HEAD)"
  else
    echo "check-style: every product file is tidy, but some C++ files are not committed;" \
      "commit them and run --all again to record the commit"
  fi
fi
