#!/usr/bin/env bash
# Draws the README pictures of the chat list and the conversation screen with the client itself: the
# stand-ins on free loopback ports and two headless clients, Ann and Ben. Ben calls Ann; Ann's snapshots
# show the call, the chat list, the conversation at rest and the toast of both talking at once.
# Usage: draw-call-pictures.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=$1
out=$2
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

wait_for() {  # file, text: up to 10 s
  for _ in $(seq 1 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "draw-call-pictures: '$2' did not appear in $1" >&2
  return 1
}

"$build/services/zuvo-services" --home "$work/services" --port-base 0 \
  --client-home "$work/ann" --client-home "$work/ben" >"$work/services.out" 2>"$work/services.log" &
pids+=($!)
wait_for "$work/services.out" "zuvo-services ready"

client() {  # name, number, first name
  mkdir -p "$work/$1"
  cat >"$work/$1/preferences.json" <<PREFS
{"myCountryCode": "us", "myPhoneNumber": "$2", "myFirstName": "$3", "myLastName": "Lee",
 "phoneNumberVerified": true, "phoneContacts": true, "FinishedFirstStartPref": true,
 "didShowCoachmarksView": true, "addressBookGranted": true, "finishedFirstAddressBookImportPref": true,
 "firstZuvoContactImportPref": true, "vibratepref": false}
PREFS
  mkfifo "$work/$1.in"
  "$build/app/zuvo" --headless --home "$work/$1" <"$work/$1.in" >"$work/$1.events" 2>"$work/$1.log" &
  pids+=($!)
}
client ann 5550001 Ann
exec 3>"$work/ann.in"
client ben 5550002 Ben
exec 4>"$work/ben.in"
wait_for "$work/ann.events" " Connected"
wait_for "$work/ben.events" " Connected"

# Ben calls: Ann's conversation comes forward by itself, red while the session runs.
echo "talk 5550001" >&4
wait_for "$work/ann.events" "SESSION_DID_START"
sleep 1
echo "snapshot $out/conversation-call.png" >&3
echo "release" >&4
echo "end" >&4
# Back to the list, which ends Ann's side of the session.
echo "back" >&3
wait_for "$work/ann.events" "SESSION_DID_END"
sleep 1
echo "snapshot $out/chat-list.png" >&3
echo "row 5550002" >&3
sleep 1
echo "snapshot $out/conversation.png" >&3
# Ben talks again while Ann holds the talk button: her screen shows the simultaneous-talk toast.
echo "talk 5550001" >&4
wait_for "$work/ann.events" "SESSION_DID_START"
sleep 0.5
echo "hold Talk" >&3
wait_for "$work/ann.events" "SIMUL_TALK_DETECTED"
sleep 0.4
echo "snapshot $out/conversation-toast.png" >&3
sleep 1
echo "lift" >&3
echo "release" >&4
echo "quit" >&3
echo "quit" >&4
sleep 1
ls "$out"/conversation-call.png "$out"/chat-list.png "$out"/conversation.png "$out"/conversation-toast.png
