#!/usr/bin/env bash
# The main job: one whole logon over the simulated camera, and a refused different eye. In a folder that
# holds the logon set (gatekin, registration-driver, libbridgel.so.0, libtarsel.so.0, camera.cfg,
# liblogtile.so built to start that folder's gatekin, development.cfg, which lets the folder's programs
# take the simulated camera and a trace file from the environment, and state-folder.cfg, which keeps their
# secrets and registrations in the folder itself) it
#   1. registers a synthetic eye under an account through the registration window, driven offscreen, with
#      the password on the driver's standard input;
#   2. runs logon-host on the tile: the tile starts gatekin, which sees another capture of the same eye,
#      matches it and reports the account; logon-host prints the logon record and the time from tile
#      selection to credentials, and checks the record's password against the registered one, handed to
#      it on a descriptor (neither is printed);
#   3. runs logon-host again while the camera shows another eye: gatekin's trace (IRIS_TRACE_FILE, in a
#      file of the demo's own; the tile gives gatekin no standard error) must show that the eye was
#      captured, compared and refused while gatekin kept running (or only just as logon-host gave up and
#      released the tile, which closes gatekin), and no logon may come.
#
#   bash tools/logon-demo.sh FOLDER LOGON_HOST
#
# Environment (unset means the default): LOGON_DEMO_EYE (7) and LOGON_DEMO_OTHER_EYE (8), the synthetic
# eyes' seeds; LOGON_DEMO_USER (demo-user); LOGON_DEMO_WAIT_MS (10000), how long the other eye is given;
# IRIS_CAMERA (sim) and the other camera settings of the README; QT_QPA_PLATFORM (offscreen).
# Registering again under the same account replaces that account's eye; other registrations stay.
#
# Exit status: 0 when the registered eye logged on as its account with the registered password and the
# other eye was compared and refused; 1 when an outcome was otherwise (gatekin that never ran, could not
# open the camera or ended early included); 2 when the demo cannot run (a missing piece), with one line
# saying why.
set -uo pipefail

say() { printf '%s\n' "$*"; }
fail() {  # fail STATUS REASON: one line on standard error
  printf 'logon-demo: %s\n' "$2" >&2
  exit "$1"
}

usage() {
  printf '%s\n' \
    "usage: tools/logon-demo.sh FOLDER LOGON_HOST" \
    "       tools/logon-demo.sh -h | --help" \
    "Registers a synthetic eye through the registration window in FOLDER (the logon set: gatekin," \
    "registration-driver, the libraries, camera.cfg, development.cfg, state-folder.cfg and a liblogtile.so" \
    "that starts FOLDER/gatekin), logs it on through LOGON_HOST, the tile and gatekin over the simulated" \
    "camera, and shows that another eye is compared and refused." \
    "Environment: LOGON_DEMO_EYE (7), LOGON_DEMO_OTHER_EYE (8), LOGON_DEMO_USER (demo-user)," \
    "LOGON_DEMO_WAIT_MS (10000), IRIS_CAMERA (sim), QT_QPA_PLATFORM (offscreen)." \
    "Exit status:" \
    "  0  the registered eye logged on with the registered password, and the other eye was compared and refused" \
    "  1  an outcome was otherwise" \
    "  2  something the demo needs is missing, or a bad argument (one line says what)"
}
# shellcheck source=tools/script_arguments.sh
shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
script_arguments logon-demo "" 2 "$@"
[ "${#operands[@]}" -eq 2 ] || fail 2 "usage: logon-demo.sh FOLDER LOGON_HOST"
folder="${operands[0]}"
host="${operands[1]}"
[ -d "$folder" ] || fail 2 "$folder is not a folder (build the logon-demo-stage target first)"
folder="$(cd "$folder" && pwd)"
for file in gatekin registration-driver; do
  [ -x "$folder/$file" ] || fail 2 "$folder/$file is missing or not executable (build the logon-demo-stage target first)"
done
for file in libbridgel.so.0 libtarsel.so.0 liblogtile.so camera.cfg development.cfg state-folder.cfg; do
  [ -f "$folder/$file" ] || fail 2 "$folder/$file is missing (build the logon-demo-stage target first)"
done
[ -x "$host" ] || fail 2 "$host is missing or not executable (build the logon-host target first)"

eye="${LOGON_DEMO_EYE:-7}"
other_eye="${LOGON_DEMO_OTHER_EYE:-8}"
user="${LOGON_DEMO_USER:-demo-user}"
wait_ms="${LOGON_DEMO_WAIT_MS:-10000}"
for number in "$eye" "$other_eye" "$wait_ms"; do
  [[ "$number" =~ ^[0-9]{1,9}$ ]] || fail 2 "\"$number\" is not a whole number (LOGON_DEMO_EYE, LOGON_DEMO_OTHER_EYE, LOGON_DEMO_WAIT_MS)"
done
[ "$eye" != "$other_eye" ] || fail 2 "the registered eye and the other eye must differ"
[[ "$user" =~ ^[A-Za-z0-9._-]{1,64}$ ]] || fail 2 "\"$user\" is not a usable account name (letters, digits, . _ -)"
# The demo's own password, never printed and never on a command line: the registration driver reads it on
# standard input, logon-host on a descriptor, and logon-host shows only whether the record holds it.
password="demo-$eye-pw"

export IRIS_CAMERA="${IRIS_CAMERA:-sim}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

indent() { sed 's/^/    /'; }
field() {  # field NAME OUTPUT: the value of logon-host's "NAME: value" line
  sed -n "s/^$1: //p" <<<"$2" | head -n 1
}

say "Logon demo over the simulated camera, in $folder"
say "  the tile $folder/liblogtile.so starts $folder/gatekin"
say ""

# 1. Registration.
say "Step 1: register synthetic eye $eye as account \"$user\" through the registration window (offscreen)"
# The toolkit's notices on standard error are shown only when the registration fails.
notices="$(mktemp)"
trace="$(mktemp)"
host_out="$(mktemp)"
trap 'rm -f "$notices" "$trace" "$host_out"' EXIT
status=0
out="$(IRIS_SIM_FRAMES="synthetic:$eye" "$folder/registration-driver" "$user" 2>"$notices" <<<"$password")" || status=$?
indent <<<"$out"
if [ "$status" -ne 0 ]; then
  indent <"$notices"
  reason="$(tail -n 1 <<<"$out")"
  # The program's own text for a camera that cannot be started.
  case "$reason" in *VEXTOR*) reason="the camera could not be started ($reason)" ;; esac
  fail 1 "registration failed (registration-driver exit status $status): $reason"
fi
say "  => registered: eye $eye is stored for \"$user\" in $folder/iris-brantor.dat"
say ""

# True while a process runs the folder's gatekin (zombies have no executable link and do not count). The
# test is the shell's own, with no process started per entry: a scan that started one per process took
# seconds on a busy machine, longer than the other eye is given.
gatekin_running() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$exe" -ef "$folder/gatekin" ] && return 0
  done
  return 1
}

# Starts logon-host in the background on the folder's tile with the camera showing eye $1, for at most $2 ms,
# gatekin's trace going to a fresh $trace; further arguments go to logon-host. Sets host_pid.
start_logon() {  # start_logon EYE TIMEOUT_MS [ARGUMENT...]
  local eye="$1" timeout="$2"
  shift 2
  : >"$trace"
  IRIS_TRACE_FILE="$trace" IRIS_SIM_FRAMES="synthetic:$eye" \
    "$host" --library "$folder/liblogtile.so" --timeout "$timeout" "$@" >"$host_out" 2>&1 &
  host_pid=$!
}

# Waits for the logon-host of start_logon; sets `out` and `status`, shows its lines.
finish_logon() {
  status=0
  wait "$host_pid" || status=$?
  out="$(cat "$host_out")"
  indent <<<"$out"
  if [ "$status" -ge 2 ]; then
    fail 2 "logon-host could not run the tile (exit status $status): $(tail -n 1 <<<"$out")"
  fi
}

# gatekin's trace line for an eye that was captured and compared and matched no registration.
refusal_line="bridge: 미등록 홍채."

# 2. The registered eye: a logon, with the registered password in the record.
say "Step 2: select the logon tile while the camera shows another capture of eye $eye"
start_logon "$eye" 30000 --expected-password-fd 3 3<<<"$password"
finish_logon
logged_on=no
if [ "$status" -eq 0 ]; then
  ms="$(sed -n 's/^credentials: changed after \([0-9]*\) ms.*/\1/p' <<<"$out")"
  got_user="$(field user "$out")"
  verdict="met"
  [ -n "$ms" ] && [ "$ms" -lt 2000 ] || verdict="not met"
  say "  => LOGON: the tile handed over the logon record of user \"$got_user\" on domain \"$(field domain "$out")\""
  say "     ${ms:-?} ms from tile selection to credentials (target under 2000 ms: $verdict)"
  if [ "$got_user" != "$user" ]; then
    say "  => UNEXPECTED: the record is for \"$got_user\", not \"$user\""
  elif ! grep -qx "password: matches the registered one" <<<"$out"; then
    say "  => UNEXPECTED: the record's password is not the registered one"
  else
    logged_on=yes
    say "     the record's password is the registered one (compared by logon-host, not shown)"
  fi
elif grep -qx "password: does not match the registered one" <<<"$out"; then
  # logon-host turns a record with another password into a failed logon.
  say "  => UNEXPECTED: the record's password is not the registered one"
else
  say "  => UNEXPECTED: NO LOGON for the registered eye"
fi
say ""

# 3. Another eye: captured, compared and refused while gatekin runs, and no logon.
say "Step 3: select the logon tile while the camera shows eye $other_eye, which is not registered"
start_logon "$other_eye" "$wait_ms"
# True once logon-host has given up waiting: it says so before it releases the tile (which closes gatekin).
host_released() {
  grep -q '^credentials: none within ' "$host_out"
}

# Watched while logon-host runs: the first refusal in gatekin's trace, and whether gatekin still ran then
# (after a refusal it goes on capturing until the tile releases it). Each look comes after the one it is
# weighed against, so a refusal that came just as the tile was released (gatekin gone, rightly) is told from
# a gatekin that ended by itself (gone while logon-host still waited): running_after is yes, released or no.
compared=no
running_after=no
while :; do
  host_ended=no
  kill -0 "$host_pid" 2>/dev/null || host_ended=yes
  if grep -qF "$refusal_line" "$trace"; then
    compared=yes
    if gatekin_running; then
      running_after=yes
    elif host_released; then
      running_after=released
    fi
    break
  fi
  [ "$host_ended" = no ] || break
  sleep 0.1
done
finish_logon
refusals="$(grep -cF "$refusal_line" "$trace")"
refused=no
if [ "$status" -ne 1 ]; then
  say "  => UNEXPECTED: eye $other_eye logged on as \"$(field user "$out")\""
elif [ "$compared" = no ]; then
  last="$(tail -n 1 "$trace")"
  say "  => UNEXPECTED: gatekin's trace shows no comparison of eye $other_eye within $wait_ms ms"
  say "     (gatekin did not start, could not open the camera or ended early; its last trace line: ${last:-none})"
elif [ "$running_after" = no ]; then
  say "  => UNEXPECTED: gatekin was no longer running after it refused eye $other_eye"
else
  refused=yes
  say "  => NO LOGON: no credentials within $wait_ms ms, as expected"
  if [ "$running_after" = yes ]; then
    say "     gatekin captured eye $other_eye and compared it: \"$refusal_line\" ($refusals times in its trace), and went on"
  else
    say "     gatekin captured eye $other_eye and compared it: \"$refusal_line\" ($refusals times in its trace),"
    say "     just as the tile released it (LOGON_DEMO_WAIT_MS above $wait_ms would show it going on)"
  fi
  if gatekin_running; then
    refused=no
    say "  => UNEXPECTED: $folder/gatekin is still running after the tile was released"
  else
    say "     the tile closed gatekin when it was released"
  fi
fi
say ""

if [ "$logged_on" = yes ] && [ "$refused" = yes ]; then
  say "Demo passed: the registered eye logged on as \"$user\" with the registered password, the other eye was compared and refused."
  exit 0
fi
fail 1 "demo failed: registered eye logged on with the registered password: $logged_on; other eye compared and refused: $refused"
