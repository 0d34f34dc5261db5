#!/bin/bash
# Only the GDI, the themes and the backends draw: an include of cairo, Pango
# or GTK anywhere else in the window layer fails this test (GTK only in
# backend/gtk).
set -euo pipefail
root=${1:?usage: include_rule_test.sh PLATFORM_UI_DIR}
status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rel=${file#"$root"/}
  case "$rel" in
    gdi/*|theme/*|backend/*)
      if grep -Eq '#include *[<"]gtk/' <<<"${hit#*:}" && [[ $rel != backend/gtk/* ]]; then
        echo "GTK outside backend/gtk: $hit"; status=1
      fi ;;
    *) echo "drawing library outside gdi/, theme/ and backend/: $hit"; status=1 ;;
  esac
done < <(grep -rnE '#include *[<"](cairo|pango|gtk|gdk)' "$root" --include='*.h' --include='*.cpp' || true)
exit $status
