#!/usr/bin/python3
"""The signing rule's deployment values as the build checks them: each case configured alone
(cmake -P deploy/SignatureValues.cmake) must give its result or stop with its message.

  signature_values.py CMAKE SOURCE_DIR
"""
import subprocess
import sys

cmake, source = sys.argv[1], sys.argv[2]
A = "79c0379fbe55f98f1022ddb1a399fa6c485842993ba9e1e75ddf4103913dad92"
B = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff"
CASES = [
    # (KOREKTA_SIGNATURE, KOREKTA_SIGNER_PINS, what the output must hold, accepted)
    ("off", "", "required=0 pins=", True),
    ("required", A, "required=1 pins=" + A, True),
    ("required", " %s , %s " % (A, B), "required=1 pins=%s,%s" % (A, B.lower()), True),
    ("required", "", "KOREKTA_SIGNER_PINS names no pin", False),
    ("required", A[:63], '"%s" is not one' % A[:63], False),
    ("required", A + "," , '"" is not one', False),
    ("required", A + ";" + B, "must separate its pins with commas", False),
    ("off", A, "KOREKTA_SIGNER_PINS is set but KOREKTA_SIGNATURE is off", False),
    ("yes", A, 'KOREKTA_SIGNATURE must be off or required, not "yes"', False),
]
failed = 0
for mode, pins, expected, accepted in CASES:
    run = subprocess.run([cmake, "-DKOREKTA_SIGNATURE=" + mode, "-DKOREKTA_SIGNER_PINS=" + pins,
                          "-P", source + "/deploy/SignatureValues.cmake"],
                         capture_output=True, text=True)
    output = " ".join((run.stdout + run.stderr).split())
    if (run.returncode == 0) != accepted or expected not in output:
        print("FAILED: %s [%s]: exit %d, expected %r in: %s" % (mode, pins, run.returncode,
                                                               expected, output))
        failed += 1
    else:
        print("ok: %s [%s]" % (mode, pins))
sys.exit(1 if failed else 0)
