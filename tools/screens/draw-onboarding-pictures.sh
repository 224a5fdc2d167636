#!/bin/sh
# Draws the README pictures of the welcome, profile, region picker and verification screens with the
# client itself: a headless zuvo in a fresh home, driven by its screen commands. The verification
# service is a closed port here, so the verification screen waits. Usage:
#   draw-onboarding-pictures.sh ZUVO_BINARY OUTPUT_DIR
set -eu
zuvo=$1
out=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
cat > "$home/settings.json" <<'JSON'
{"verificationHost": "127.0.0.1:9", "discoveryHost": "127.0.0.1:9", "lookupHost": "127.0.0.1:9", "pushHost": "127.0.0.1:9"}
JSON
{
  sleep 2
  echo "snapshot $out/welcome.png"
  echo "tap Next"; sleep 1
  echo "focus 1"; echo "type Ann"; echo "focus 2"; echo "type Lee"; echo "focus 3"; echo "type 555123456"
  echo "snapshot $out/profile.png"
  echo "tap United States (+1)"; sleep 1
  echo "snapshot $out/region-picker.png"
  echo "tap Canada"; sleep 1
  echo "focus 3"; echo "type 7"; echo "tap Done"; sleep 1
  echo "snapshot $out/verification.png"
  echo "quit"
} | "$zuvo" --headless --home "$home" >/dev/null 2>&1
