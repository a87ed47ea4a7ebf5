#!/usr/bin/env bash
# The main job offline, on synthetic eyes: make two captures of one eye and a capture of another eye with
# make-eye, enrol the first capture and compare it with the other two through iris-offline, and print both
# decisions in plain words with the result lines. The templates are enciphered under the built-in test key
# (iris-offline --test-key, which says so on standard error): nothing is stored.
#
#   bash tools/demo.sh [BUILD_DIR]     (default: the repository's build/ when it holds both tools, else its
#                                       build-run/, which tools/run.sh builds them in; a relative BUILD_DIR
#                                       is taken from the current folder)
#
# Exit status: 0 when the captures of one eye match and the two eyes do not, 1 otherwise, 2 when the tools
# are not built or the arguments are wrong.
set -euo pipefail

usage() {
  printf '%s\n' \
    "usage: tools/demo.sh [BUILD_DIR]" \
    "       tools/demo.sh -h | --help" \
    "Makes two captures of one synthetic eye and one of another with make-eye, enrols the first and compares" \
    "it with the other two through iris-offline --test-key, and prints both decisions. BUILD_DIR holds" \
    "tools/make-eye and tools/iris-offline (default: the repository's build/ when it holds both, else its" \
    "build-run/, where tools/run.sh builds them; a relative one is taken from the current folder)." \
    "Exit status:" \
    "  0  a match and then no match" \
    "  1  other decisions" \
    "  2  the tools not built, or bad arguments"
}
# shellcheck source=tools/script_arguments.sh
shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
script_arguments demo "" 1 "$@"

# True when build folder $1 holds both tools.
built_in() {
  [ -x "$1/tools/make-eye" ] && [ -x "$1/tools/iris-offline" ]
}
# The build folder as named, from the folder the demo is run in; by default the repository's build/ (the
# test command's), or else its build-run/ (the run command's).
if [ "${#operands[@]}" -gt 0 ]; then
  build="${operands[0]}"
  for tool in make-eye iris-offline; do
    if [ ! -x "$build/tools/$tool" ]; then
      echo "demo: $build/tools/$tool is not built" >&2
      exit 2
    fi
  done
else
  repository="$(cd "$tools_folder/.." && pwd)"
  if built_in "$repository/build"; then
    build="$repository/build"
  elif built_in "$repository/build-run"; then
    build="$repository/build-run"
  else
    echo "demo: neither $repository/build nor $repository/build-run holds tools/make-eye and tools/iris-offline (bash tools/run.sh or bash tools/test.sh builds them)" >&2
    exit 2
  fi
fi
offline="$build/tools/iris-offline"
make_eye="$build/tools/make-eye"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$make_eye" "$work/eye1-capture1.png" --seed 1 --capture 1
"$make_eye" "$work/eye1-capture2.png" --seed 1 --capture 2
"$make_eye" "$work/eye2-capture1.png" --seed 2 --capture 1

field() {  # field NAME JSON_LINE
  sed -E "s/.*\"$1\":(-?[0-9.eE+-]+).*/\1/" <<<"$2"
}

decision() {  # decision JSON_LINE
  local rc matched
  rc="$(field rc "$1")"
  matched="$(field matched "$1")"
  if [ "$rc" = 0 ] && [ "$matched" = 1 ]; then
    echo "MATCH"
  elif [ "$rc" = 0 ]; then
    echo "NO MATCH"
  elif [ "$rc" = -301 ]; then
    echo "REFUSED (the two templates are identical)"
  else
    echo "FAILED (engine code $rc)"
  fi
}

compare() {  # compare ENROL_IMAGE PROBE_IMAGE: the result line; exit status 1 (not matched) is a result too
  local line status=0
  line="$("$offline" compare "$1" "$2" --test-key)" || status=$?
  if [ "$status" -gt 1 ]; then
    echo "demo: iris-offline compare failed with exit status $status" >&2
    exit 2
  fi
  echo "$line"
}

same="$(compare "$work/eye1-capture1.png" "$work/eye1-capture2.png")"
other="$(compare "$work/eye1-capture1.png" "$work/eye2-capture1.png")"

echo "Enrolled: synthetic eye 1, capture 1"
echo "Probe eye 1, capture 2 (same eye):  $(decision "$same")"
echo "  $same"
echo "Probe eye 2, capture 1 (other eye): $(decision "$other")"
echo "  $other"

if [ "$(decision "$same")" = "MATCH" ] && [ "$(decision "$other")" = "NO MATCH" ]; then
  exit 0
fi
echo "demo: unexpected decisions" >&2
exit 1
