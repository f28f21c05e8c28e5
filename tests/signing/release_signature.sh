#!/usr/bin/env bash
# release_signature.sh BUILD TOOL WORK: the release of BUILD signed as the package target signs
# it, with a throw-away key made now, then checked three ways: osslsigncode's own verification;
# WinVerifyTrust under wine and korekta's check with the key pinned (TOOL, signature_check.exe
# of BUILD); and the same file with one byte changed, which both must refuse.
set -euo pipefail
build=$1 tool=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
pin=$(/usr/bin/python3 "$here/signing.py" key "$work" release 30)

KOREKTA_SIGNING_KEY="$work/release-key.pem" KOREKTA_SIGNING_CERT="$work/release-cert.pem" \
  cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
grep -q "korekta.exe signed with" "$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
unzip -q "$work"/package/korekta-*.zip -d "$work/unpacked"
exe=$(ls "$work"/unpacked/korekta-*/korekta.exe)

echo "== osslsigncode verify"
osslsigncode verify -CAfile "$work/release-cert.pem" -in "$exe" | tail -2
echo "== WinVerifyTrust and korekta's check, key $pin"
wine "$tool" "$(winepath -w "$exe")" "$pin"

# One byte of the signed code changed: refused by both.
cp "$exe" "$work/changed.exe"
/usr/bin/python3 - "$work/changed.exe" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.find(b"This program cannot")
data[at] ^= 0x20
open(path, "wb").write(data)
PY
echo "== the same with one byte changed"
if osslsigncode verify -CAfile "$work/release-cert.pem" -in "$work/changed.exe" >"$work/verify-changed.log" 2>&1; then
  echo "osslsigncode accepted a changed file" >&2
  exit 1
fi
set +e
wine "$tool" "$(winepath -w "$work/changed.exe")" "$pin"
status=$?
set -e
[ "$status" = 1 ] || { echo "signature_check accepted a changed file ($status)" >&2; exit 1; }
echo "Both refused the changed file."
