#!/usr/bin/env bash
# Checks the include order of the tree (the README's Layout): app/ and
# tools/ on top, door/ below them in its own layers, platform/ at the bottom.
# A file may include its own folder and the folders below it, never one
# above. Fails naming the file, the line and the include that goes up.
set -euo pipefail
cd "$(dirname "$0")/.."

# door/'s folders, top to bottom.
door_layers=(session text supervision terminal core)

door_rank() {
  local i
  for i in "${!door_layers[@]}"; do
    if [ "${door_layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

failures=0
report() {
  echo "$1:$2: $3" >&2
  echo "  $4" >&2
  failures=$((failures + 1))
}

for folder in door/*/; do
  folder=${folder%/}
  if [ "$(door_rank "${folder#door/}")" -lt 0 ]; then
    echo "$folder/: a folder in no layer; give it its place in door_layers (scripts/check-layers.sh) and the README" >&2
    failures=$((failures + 1))
  fi
done

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
while IFS= read -r -d '' file; do
  number=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line =~ $include_pattern ]] || continue
    target=${BASH_REMATCH[1]}
    case "$file" in
      platform/*)
        case "$target" in
          door/* | app/* | tools/*)
            report "$file" "$number" "#include \"$target\"" \
              "platform/ is the bottom: it includes nothing from door/, app/ or tools/"
            ;;
        esac
        ;;
      door/*)
        case "$target" in
          app/* | tools/*)
            report "$file" "$number" "#include \"$target\"" \
              "${target%%/*}/ sits above door/: door/ never includes it"
            ;;
          door/*/*)
            from=${file#door/}
            from=${from%%/*}
            to=${target#door/}
            to=${to%%/*}
            from_rank=$(door_rank "$from")
            to_rank=$(door_rank "$to")
            if [ "$to_rank" -lt 0 ]; then
              report "$file" "$number" "#include \"$target\"" "door/$to is no layer of door/ (${door_layers[*]})"
            elif [ "$to_rank" -lt "$from_rank" ]; then
              report "$file" "$number" "#include \"$target\"" \
                "door/$from may not include door/$to, which is above it (door/ top to bottom: ${door_layers[*]}); cut the call with a hook that start-up installs (InstallLayerHooks)"
            fi
            ;;
          door/*)
            report "$file" "$number" "#include \"$target\"" "door/ holds its files in its layer folders only"
            ;;
        esac
        ;;
    esac
  done <"$file"
done < <(find platform door app tools -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) against the layer order" >&2
  exit 1
fi
echo "check-layers: every include keeps the layer order"
