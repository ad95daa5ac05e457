#!/usr/bin/env bash
# Checks the include order of the tree (the README's Layout): app/ and
# tools/ on top, door/ below them in its own layers, platform/ at the bottom.
# A file may include its own folder and the folders below it, never one
# above. Fails naming the file, the line and the include that goes up.
# A lower layer calls up only through its hook table (door/LAYER/*_hooks.h),
# which door start-up alone fills (InstallLayerHooks in
# door/session/door_start.cpp): any other file that includes a table's
# *_hooks_fill.h, names its *HooksToFill accessor or casts a table's
# constness away fails too. The door state has its writers in door/core and
# door/session: a file above them reads it through DoorSettings(), and one
# that names Door() fails. So with the caller's record: door/api,
# door/terminal, door/text, app/ and tools/ read it through CallerRecord(),
# never ExitInfo().
# The public API (include/quelm/, built in door/api) sits on top of door/:
# its headers include nothing but each other and the standard library, the
# wall (app/) builds against it alone, and nothing in door/ below door/api
# or in platform/ includes it.
set -euo pipefail
cd "$(dirname "$0")/.."

# door/'s folders, top to bottom.
door_layers=(api session text supervision terminal core)

# door/terminal's units, top to bottom; the units of one entry may include
# each other. The output device, its stages and the screen primitives are
# one layer: a stage or a primitive writes through the device, which runs
# the stages again. Below them the stop keys, the key poll, the caller's
# line, and what they all use.
terminal_layers=(
  "output_device line_input avatar_stage backquote_codes control_codes ansi_stage screen"
  "stop_keys"
  "key_input"
  "fossil"
  "multitasker terminal_hooks colour"
)

# The layer of a door/terminal file (its unit: the name without extension
# and without a _fill suffix), or -1.
terminal_rank() {
  local unit=${1##*/} i u
  unit=${unit%.*}
  unit=${unit%_fill}
  for i in "${!terminal_layers[@]}"; do
    for u in ${terminal_layers[$i]}; do
      if [ "$u" = "$unit" ]; then
        echo "$i"
        return
      fi
    done
  done
  echo -1
}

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

for file in door/terminal/*.h door/terminal/*.cpp; do
  if [ "$(terminal_rank "$file")" -lt 0 ]; then
    echo "$file: a unit in no layer of door/terminal; give it its place in terminal_layers (scripts/check-layers.sh) and the README" >&2
    failures=$((failures + 1))
  fi
done

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
# The one file that fills the hook tables.
hook_filler=door/session/door_start.cpp
fill_pattern='[A-Za-z]+HooksToFill'
cast_pattern='const_cast<[^>]*HookTable'
door_writer_pattern='(^|[^A-Za-z_:.])Door\(\)'
record_writer_pattern='(^|[^A-Za-z_:.])ExitInfo\(\)'

# May FILE write the table whose fill header is FILL_HEADER? Start-up may,
# and the table's own unit (door/L/N_hooks.cpp, door/L/N_hooks_fill.h).
may_fill() {
  local file=$1 fill_header=$2
  [ "$file" = "$hook_filler" ] && return 0
  [ "$file" = "${fill_header%_fill.h}.cpp" ] && return 0
  [ "$file" = "$fill_header" ] && return 0
  return 1
}
while IFS= read -r -d '' file; do
  number=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [[ $line =~ $fill_pattern ]]; then
      name=${BASH_REMATCH[0]}
      if [ "$file" != "$hook_filler" ] && [[ ! $file =~ ^door/[a-z]+/[a-z_]+_hooks(_fill\.h|\.cpp)$ ]]; then
        report "$file" "$number" "$name" \
          "only door start-up fills a hook table (InstallLayerHooks in $hook_filler)"
      fi
    fi
    if [[ $line =~ $cast_pattern ]]; then
      report "$file" "$number" "${BASH_REMATCH[0]}" \
        "a hook table is read-only outside door start-up (InstallLayerHooks in $hook_filler)"
    fi
    case "$file" in
      door/api/* | door/terminal/* | door/supervision/* | door/text/* | app/* | tools/*)
        if [[ $line =~ $door_writer_pattern ]]; then
          report "$file" "$number" "Door()" \
            "the door state is written in door/core and door/session only: read it through DoorSettings()"
        fi
        ;;
    esac
    case "$file" in
      door/api/* | door/terminal/* | door/text/* | app/* | tools/*)
        if [[ $line =~ $record_writer_pattern ]]; then
          report "$file" "$number" "ExitInfo()" \
            "the caller's record is written in door/core, door/supervision and door/session only: read it through CallerRecord()"
        fi
        ;;
    esac
    [[ $line =~ $include_pattern ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ $target == *_hooks_fill.h ]] && ! may_fill "$file" "$target"; then
      report "$file" "$number" "#include \"$target\"" \
        "only door start-up fills a hook table (InstallLayerHooks in $hook_filler)"
    fi
    case "$file" in
      include/quelm/*)
        if [[ $target != quelm/* ]]; then
          report "$file" "$number" "#include \"$target\"" \
            "a public header includes only quelm/ and the standard library: a door builds with nothing but include/"
        fi
        ;;
      app/*)
        case "$target" in
          door/* | platform/*)
            report "$file" "$number" "#include \"$target\"" \
              "the wall builds against the public API only (include/quelm/); what it needs more goes there (door/api) or is the wall's own"
            ;;
        esac
        ;;
      platform/*)
        case "$target" in
          door/* | app/* | tools/* | quelm/*)
            report "$file" "$number" "#include \"$target\"" \
              "platform/ is the bottom: it includes nothing from door/, app/, tools/ or the public API"
            ;;
        esac
        ;;
      door/*)
        if [[ $target == quelm/* && $file != door/api/* ]]; then
          report "$file" "$number" "#include \"$target\"" \
            "the public API (include/quelm/) sits above door/: only door/api, its implementation, includes it"
        fi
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
            elif [ "$from" = terminal ] && [ "$to" = terminal ] &&
              [ "$(terminal_rank "$target")" -lt "$(terminal_rank "$file")" ]; then
              report "$file" "$number" "#include \"$target\"" \
                "door/terminal's units go top to bottom as terminal_layers in scripts/check-layers.sh has them; $(basename "${target%.*}") is above $(basename "${file%.*}")"
            fi
            ;;
          door/*)
            report "$file" "$number" "#include \"$target\"" "door/ holds its files in its layer folders only"
            ;;
        esac
        ;;
    esac
  done <"$file"
done < <(find include platform door app tools tests bench -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) or hook writes against the layer order" >&2
  exit 1
fi
echo "check-layers: every include keeps the layer order, and start-up alone fills the hook tables"
