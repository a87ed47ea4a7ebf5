# shellcheck shell=bash
# Sourced by the scripts of tools/ with this one line, before they do anything else:
#
#   shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
#
# (the folder the script was started from, empty for a bare name started there, which sourcepath off then
# keeps from being looked up on PATH). It reads the script's arguments, so that asking for help or
# mistyping an option never starts work (installs, builds, tests or runs).
#
# A script defines `usage`, a function that prints its usage, and then calls
#
#   script_arguments NAME "OPTIONS" MAX_OPERANDS "$@"
#
# -h or --help anywhere: `usage` on standard output, exit 0. An argument that begins with "-" and is not
# one of OPTIONS (separated by spaces), or more than MAX_OPERANDS others: one line beginning "NAME: ",
# then the usage, on standard error, exit 2. Otherwise it sets, for each of OPTIONS, a variable named after
# it ("--sanitize": option_sanitize, "--two-words": option_two_words) to 1 when given and 0 when not, the
# array `operands` to the other arguments in their order, and `tools_folder` to the folder of the scripts.
#
#   parallel_levels NAME VARIABLE RESULT [VARIABLE RESULT]...
#
# sets each RESULT to the whole number that the environment value VARIABLE (CMake's
# CMAKE_BUILD_PARALLEL_LEVEL, CTest's CTEST_PARALLEL_LEVEL) holds, or to the number of processors when it is
# unset or empty. Any other value than a whole number from 1 to 4096: one line beginning "NAME: " on
# standard error, exit 2, before anything runs.

tools_folder="${BASH_SOURCE[0]%/*}"
[[ $tools_folder != "${BASH_SOURCE[0]}" ]] || tools_folder=.

script_arguments() {
  local name="$1" options=" $2 " most="$3" argument option
  shift 3
  for argument in "$@"; do
    case "$argument" in
      -h | --help) usage; exit 0 ;;
    esac
  done
  for option in $options; do
    option="${option#--}"
    printf -v "option_${option//-/_}" 0
  done
  operands=()
  for argument in "$@"; do
    case "$argument" in
      -*)
        if [[ "$options" == *" $argument "* ]]; then
          option="${argument#--}"
          printf -v "option_${option//-/_}" 1
          continue
        fi
        printf '%s: unknown option %s\n' "$name" "$argument" >&2
        usage >&2
        exit 2
        ;;
    esac
    operands+=("$argument")
    if [ "${#operands[@]}" -gt "$most" ]; then
      if [ "$most" -eq 0 ]; then
        printf '%s: unknown argument %s (it takes none)\n' "$name" "$argument" >&2
      else
        printf '%s: unknown argument %s (it takes %d at most)\n' "$name" "$argument" "$most" >&2
      fi
      usage >&2
      exit 2
    fi
  done
}

parallel_levels() {
  local name="$1" variable value processors=""
  shift
  for ((variable = 1; variable < $#; variable += 2)); do
    value="${!variable}"
    value="${!value:-}"
    if [ -n "$value" ] && ! [[ $value =~ ^[1-9][0-9]{0,3}$ && $value -le 4096 ]]; then
      printf '%s: %s must be a whole number from 1 to 4096, not "%s"\n' "$name" "${!variable}" "$value" >&2
      exit 2
    fi
  done
  while [ $# -ge 2 ]; do
    value="${!1:-}"
    if [ -z "$value" ]; then
      [ -n "$processors" ] || processors="$(nproc)"
      value="$processors"
    fi
    printf -v "$2" '%s' "$value"
    shift 2
  done
}
