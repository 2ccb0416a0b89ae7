#!/usr/bin/env bash
# Formats the C++ sources git tracks with the repository's .clang-format.
#   scripts/format.sh          rewrite the files that are not formatted
#   scripts/format.sh --check  only list them; exit 1 if there are any
# Untracked files are left alone. CLANG_FORMAT picks another binary; output
# differs between clang-format versions, so use Debian's (setup-debian.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: scripts/format.sh [--check]" >&2; exit 2; }
format="${CLANG_FORMAT:-clang-format}"
command -v "$format" > /dev/null || {
  echo "format.sh: $format not found (scripts/setup-debian.sh installs it)" >&2
  exit 2
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Outside a work tree git can read (an exported tree, or one owned by another
# user), the source folders stand in for the tracked files.
if ! git ls-files -z -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp' > "$work/files" 2> /dev/null; then
  find app bench fuzz lib platform resources tests tools -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) \
    -print0 2> /dev/null | sort -z > "$work/files"
fi
unformatted=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue  # deleted in the working tree
  "$format" --style=file "$file" > "$work/out" || {
    echo "format.sh: $format failed on $file" >&2
    exit 2
  }
  cmp -s "$work/out" "$file" || unformatted+=("$file")
done < "$work/files"

if [ ${#unformatted[@]} -eq 0 ]; then
  exit 0
fi
if [ "$check" -eq 1 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "format.sh: ${#unformatted[@]} file(s) not formatted; scripts/format.sh rewrites them" >&2
  exit 1
fi
"$format" --style=file -i -- "${unformatted[@]}"
printf '%s\n' "${unformatted[@]}"
