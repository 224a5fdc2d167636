#!/bin/sh
# Draws the README pictures of the contacts picker, the new-chat screen, the settings screen and the
# SMS invitation with the client itself: a headless zuvo in a fresh home with a small address book,
# driven by its screen commands. Usage: draw-newchat-pictures.sh ZUVO_BINARY OUTPUT_DIR
set -eu
zuvo=$1
out=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
cat > "$home/preferences.json" <<'JSON'
{"phoneNumberVerified": true, "myPhoneNumber": "5551234567", "myCountryCode": "us", "phoneContacts": true,
 "FinishedFirstStartPref": true, "didShowCoachmarksView": true, "addressBookGranted": true,
 "finishedFirstAddressBookImportPref": true, "firstZuvoContactImportPref": true,
 "hasZuvoContactPref": false, "donotdisturbpref": false, "vibratepref": true}
JSON
cat > "$home/addressbook.json" <<'JSON'
{"authorization": "authorized", "people": [
 {"id": 1, "firstName": "José", "lastName": "Álvarez", "phones": [{"label": "mobile", "value": "(555) 100-1001"}]},
 {"id": 2, "firstName": "Ann", "lastName": "Lee", "phones": [{"label": "mobile", "value": "(555) 100-1002"}]},
 {"id": 3, "firstName": "Bob", "lastName": "Brown", "phones": [{"label": "home", "value": "(555) 100-1003"}]},
 {"id": 4, "firstName": "Cleo", "lastName": "Nakamura", "phones": [{"label": "mobile", "value": "(555) 100-1004"}]},
 {"id": 5, "firstName": "Dan", "lastName": "Okafor", "phones": [{"label": "mobile", "value": "(555) 100-1005"}]}
]}
JSON
{
  sleep 3
  echo "tap ✎"; sleep 1
  echo "snapshot $out/contacts-picker.png"
  echo "focus 1"; echo "type jose"; sleep 0.5
  echo "snapshot $out/contacts-search.png"
  echo "return"; echo "row José Álvarez"; sleep 1
  echo "row Add Participant..."; sleep 1
  echo "row Ann Lee"; sleep 1
  echo "snapshot $out/new-chat.png"
  echo "tap Done"; sleep 1
  echo "back"; sleep 1
  echo "tap settingsButton"; sleep 1
  echo "snapshot $out/settings.png"
  echo "tap Done"; sleep 1
  echo "row Invite Friends to ZuVO"; sleep 1
  echo "row Dan Okafor"; sleep 1
  echo "snapshot $out/sms-invitation.png"
  echo "tap Cancel"; sleep 1
  echo "screen"
  echo "quit"
} | "$zuvo" --home "$home" --headless 2>/dev/null
