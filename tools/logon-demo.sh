#!/usr/bin/env bash
# The main job: one whole logon over the simulated camera, and a refused different eye. In a folder that
# holds the logon set (gatekin, registration-driver, libbridgel.so.0, libtarsel.so.0, camera.cfg and
# liblogtile.so built to start that folder's gatekin) it
#   1. registers a synthetic eye under an account through the registration window, driven offscreen;
#   2. runs logon-host on the tile: the tile starts gatekin, which sees another capture of the same eye,
#      matches it and reports the account; logon-host prints the logon record and the time from tile
#      selection to credentials;
#   3. runs logon-host again while the camera shows another eye, which gets no logon.
#
#   bash tools/logon-demo.sh FOLDER LOGON_HOST
#
# Environment (unset means the default): LOGON_DEMO_EYE (7) and LOGON_DEMO_OTHER_EYE (8), the synthetic
# eyes' seeds; LOGON_DEMO_USER (demo-user); LOGON_DEMO_WAIT_MS (10000), how long the other eye is given;
# IRIS_CAMERA (sim) and the other camera settings of the README; QT_QPA_PLATFORM (offscreen).
# Registering again under the same account replaces that account's eye; other registrations stay.
#
# Exit status: 0 when the registered eye logged on as its account and the other eye did not; 1 when an
# outcome was otherwise; 2 when the demo cannot run (a missing piece), with one line saying why.
set -uo pipefail

say() { printf '%s\n' "$*"; }
fail() {  # fail STATUS REASON: one line on standard error
  printf 'logon-demo: %s\n' "$2" >&2
  exit "$1"
}

[ $# -eq 2 ] || fail 2 "usage: logon-demo.sh FOLDER LOGON_HOST"
folder="$1"
host="$2"
[ -d "$folder" ] || fail 2 "$folder is not a folder (build the logon-demo-stage target first)"
folder="$(cd "$folder" && pwd)"
for file in gatekin registration-driver; do
  [ -x "$folder/$file" ] || fail 2 "$folder/$file is missing or not executable (build the logon-demo-stage target first)"
done
for file in libbridgel.so.0 libtarsel.so.0 liblogtile.so camera.cfg; do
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
# The demo's own password, never printed: logon-host shows only how many protected characters it has.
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
trap 'rm -f "$notices"' EXIT
status=0
out="$(IRIS_SIM_FRAMES="synthetic:$eye" "$folder/registration-driver" "$user" "$password" 2>"$notices")" || status=$?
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

# True while a process runs the folder's gatekin (zombies have no executable link and do not count).
gatekin_running() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$folder/gatekin" ] && return 0
  done
  return 1
}

# Runs logon-host on the folder's tile with the camera showing `eye`; sets `out` and `status`.
logon() {  # logon EYE TIMEOUT_MS
  status=0
  out="$(IRIS_SIM_FRAMES="synthetic:$1" "$host" --library "$folder/liblogtile.so" --timeout "$2" 2>&1)" || status=$?
  indent <<<"$out"
  if [ "$status" -ge 2 ]; then
    fail 2 "logon-host could not run the tile (exit status $status): $(tail -n 1 <<<"$out")"
  fi
}

# 2. The registered eye: a logon.
say "Step 2: select the logon tile while the camera shows another capture of eye $eye"
logon "$eye" 30000
logged_on=no
if [ "$status" -eq 0 ]; then
  ms="$(sed -n 's/^credentials: changed after \([0-9]*\) ms.*/\1/p' <<<"$out")"
  got_user="$(field user "$out")"
  verdict="met"
  [ -n "$ms" ] && [ "$ms" -lt 2000 ] || verdict="not met"
  say "  => LOGON: the tile handed over the logon record of user \"$got_user\" on domain \"$(field domain "$out")\""
  say "     ${ms:-?} ms from tile selection to credentials (target under 2000 ms: $verdict)"
  if [ "$got_user" = "$user" ]; then
    logged_on=yes
  else
    say "  => UNEXPECTED: the record is for \"$got_user\", not \"$user\""
  fi
else
  say "  => UNEXPECTED: NO LOGON for the registered eye"
fi
say ""

# 3. Another eye: no logon.
say "Step 3: select the logon tile while the camera shows eye $other_eye, which is not registered"
logon "$other_eye" "$wait_ms"
refused=no
if [ "$status" -eq 1 ]; then
  refused=yes
  say "  => NO LOGON: no credentials within $wait_ms ms, as expected"
  if gatekin_running; then
    refused=no
    say "  => UNEXPECTED: $folder/gatekin is still running after the tile was released"
  else
    say "     the tile closed gatekin when it was released"
  fi
else
  say "  => UNEXPECTED: eye $other_eye logged on as \"$(field user "$out")\""
fi
say ""

if [ "$logged_on" = yes ] && [ "$refused" = yes ]; then
  say "Demo passed: the registered eye logged on as \"$user\", the other eye got no logon."
  exit 0
fi
fail 1 "demo failed: registered eye logged on: $logged_on; other eye refused: $refused"
