#!/bin/bash
# Only the GDI, the themes and the backends draw: an include of cairo, Pango
# or GTK anywhere else in the window layer fails this test. GTK and GDK are
# the desktop backend's alone: with the repository root as second argument,
# an include of gtk/ or gdk/ anywhere outside backend/gtk fails too; the
# benchmarks' bare GTK windows (an empty one, one with a menu bar and a list,
# whose header the player floor shares) are peer programs, not ours, and
# stand outside.
set -euo pipefail
root=${1:?usage: include_rule_test.sh PLATFORM_UI_DIR [REPOSITORY_ROOT]}
repo=${2:-}
status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rel=${file#"$root"/}
  case "$rel" in
    gdi/*|theme/*|backend/*)
      if grep -Eq '#include *[<"](gtk|gdk)/' <<<"${hit#*:}" && [[ $rel != backend/gtk/* ]]; then
        echo "GTK or GDK outside backend/gtk: $hit"; status=1
      fi ;;
    *) echo "drawing library outside gdi/, theme/ and backend/: $hit"; status=1 ;;
  esac
done < <(grep -rnE '#include *[<"](cairo|pango|gtk|gdk)' "$root" --include='*.h' --include='*.cpp' || true)
if [[ -n $repo ]]; then
  gtk_dir=$(cd "$root/backend/gtk" && pwd)
  while IFS= read -r hit; do
    file=$(cd "$(dirname "${hit%%:*}")" && pwd)
    [[ $file == "$gtk_dir" || $file == "$gtk_dir"/* ]] && continue
    echo "GTK or GDK outside platform/ui/backend/gtk: $hit"; status=1
  done < <(grep -rnE '#include *[<"](gtk|gdk)/' "$repo" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
             --exclude-dir=build --exclude-dir=.git --exclude=empty_gtk_window.c --exclude=gtk_list_window.c \
             --exclude=gtk_list_window.h || true)
fi
exit $status
