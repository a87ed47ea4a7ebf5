# Sourced by the scripts of tools/: reads a script's arguments before the script does anything (installs,
# builds, tests or runs), so that asking for help or mistyping an option never starts work.
#
#   script_arguments NAME "OPTIONS" MAX_OPERANDS "$@"
#
# -h or --help anywhere: the script's `usage` on standard output, exit 0. An argument that begins with "-"
# and is not one of OPTIONS (separated by spaces), or more than MAX_OPERANDS others: one line beginning
# "NAME: ", then the usage, on standard error, exit 2. The script defines `usage` before it calls this.
script_arguments() {
  local name="$1" options=" $2 " most="$3" argument operands=0
  shift 3
  for argument in "$@"; do
    case "$argument" in
      -h | --help) usage; exit 0 ;;
    esac
  done
  for argument in "$@"; do
    case "$argument" in
      -*)
        [[ "$options" == *" $argument "* ]] && continue
        printf '%s: unknown option %s\n' "$name" "$argument" >&2
        usage >&2
        exit 2
        ;;
    esac
    operands=$((operands + 1))
    if [ "$operands" -gt "$most" ]; then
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
