#!/usr/bin/env bash
# Runs the README's commands as a new user would: every ```sh block that
# the README marks with the line <!-- ci: run --> just before it, in the
# README's order, exactly as written, in a fresh clone of the repository
# (HEAD; a checkout without git history is copied without its build
# folders), with an empty home folder. The builds they make must be free
# of compiler warnings.
#   scripts/readme_commands.sh [WORK_DIR]   (default: build-readme, made anew)
# The clone is WORK_DIR/clone; CI hands its build-win to windows_test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$root/build-readme}
rm -rf "$work"
mkdir -p "$work"
work=$(readlink -f "$work")
clone=$work/clone

if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git clone --quiet --no-hardlinks "$root" "$clone"
  echo "=== fresh clone of $(git -C "$clone" log -1 --format='%h %s' | cut -c1-72)"
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "    (uncommitted changes in $root are not in it)"
  fi
else
  mkdir -p "$clone"
  tar -C "$root" --exclude='./build*' --exclude='./out' -cf - . | tar -C "$clone" -xf -
  echo "=== copy of $root (no git history)"
fi

# The marked blocks: the lines between the ```sh after a marker and the
# closing ```.
blocks=$work/blocks
mkdir -p "$blocks"
awk -v dir="$blocks" '
  /^<!-- ci: run -->[[:space:]]*$/ { marked = 1; next }
  marked && /^```sh[[:space:]]*$/ { n++; file = sprintf("%s/%02d.sh", dir, n); inside = 1; marked = 0; next }
  inside && /^```[[:space:]]*$/ { inside = 0; close(file); next }
  inside { print > file; next }
  /[^[:space:]]/ { marked = 0 }
' "$clone/README.md"
count=$(find "$blocks" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || { echo "README.md marks no command block with <!-- ci: run -->" >&2; exit 1; }

export HOME=$work/home
mkdir -p "$HOME"
failed=0
for block in "$blocks"/*.sh; do
  name=$(basename "$block" .sh)
  log=$work/block-$name.log
  echo "=== README block $name:"
  sed 's/^/    /' "$block"
  start=$SECONDS
  if (cd "$clone" && bash -eo pipefail "$block") > "$log" 2>&1; then
    echo "    ok ($((SECONDS - start)) s)"
  else
    echo "    FAILED ($((SECONDS - start)) s); its output:" >&2
    tail -40 "$log" | sed 's/^/    /' >&2
    failed=1
    break
  fi
  if grep -E '(warning|Warning):' "$log" | grep -v '^CMake Warning' > "$work/warnings-$name.txt"; then
    echo "    the block's build has compiler warnings:" >&2
    head -20 "$work/warnings-$name.txt" | sed 's/^/    /' >&2
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
echo "the README's $count marked command blocks work as written"
