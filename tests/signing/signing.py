#!/usr/bin/python3
"""Authenticode signing as a vendor does it, with throw-away self-signed keys, by osslsigncode.

  signing.py cases OUT PROGRAM
      keys made now, and the cases the signature check must tell apart, in the folder OUT:

  signed.exe    signed by the vendor's key (certificate valid now)
  expired.exe   signed by the vendor's key, its certificate expired a month ago
  tampered.exe  signed.exe with one byte changed after signing
  other.exe     signed by another key (certificate valid now)
  unsigned.exe  the program as it was given
  vendor.pin, other.pin   SHA-256 of each key's DER SubjectPublicKeyInfo, 64 hex digits
  vendor-key.pem, vendor-cert.pem, other-key.pem, other-cert.pem

  signing.py key DIR NAME [DAYS]
      DIR/NAME-key.pem and DIR/NAME-cert.pem (valid DAYS days, 3650 by default), made when
      missing; prints the key's pin
  signing.py sign DIR NAME IN OUT
      OUT: IN signed with DIR/NAME-key.pem and its certificate

The pins are computed here from the keys (SHA-256 of the DER SubjectPublicKeyInfo),
independently of the program under test.
"""
import datetime
import hashlib
import os
import shutil
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def make_key(path):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    with open(path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return key


def make_certificate(key, name, path, not_before, not_after):
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(not_before).not_valid_after(not_after)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CODE_SIGNING]), critical=False)
            .sign(key, hashes.SHA256()))
    with open(path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def pin_of(key):
    spki = key.public_key().public_bytes(serialization.Encoding.DER,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)
    return hashlib.sha256(spki).hexdigest()


def sign(program, key, cert, out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Tavrin",
                    "-h", "sha256", "-in", program, "-out", out],
                   check=True, stdout=subprocess.DEVNULL)


def key_command(folder, name, days=3650):
    key_path = os.path.join(folder, name + "-key.pem")
    cert_path = os.path.join(folder, name + "-cert.pem")
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(key_path) and os.path.exists(cert_path):
        with open(key_path, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
    else:
        key = make_key(key_path)
        now = datetime.datetime.now(datetime.timezone.utc)
        make_certificate(key, name, cert_path, now - datetime.timedelta(days=1),
                         now + datetime.timedelta(days=int(days)))
    print(pin_of(key))


def cases_command(out, program):
    os.makedirs(out, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    path = lambda name: os.path.join(out, name)

    vendor = make_key(path("vendor-key.pem"))
    make_certificate(vendor, "Tavrin Test Vendor", path("vendor-cert.pem"), now - day, now + 30 * day)
    make_certificate(vendor, "Tavrin Test Vendor (expired)", path("expired-cert.pem"),
                     now - 400 * day, now - 30 * day)
    other = make_key(path("other-key.pem"))
    make_certificate(other, "Someone Else", path("other-cert.pem"), now - day, now + 30 * day)
    for name, key in (("vendor.pin", vendor), ("other.pin", other)):
        with open(path(name), "w") as f:
            f.write(pin_of(key) + "\n")

    sign(program, path("vendor-key.pem"), path("vendor-cert.pem"), path("signed.exe"))
    sign(program, path("vendor-key.pem"), path("expired-cert.pem"), path("expired.exe"))
    sign(program, path("other-key.pem"), path("other-cert.pem"), path("other.exe"))
    shutil.copyfile(program, path("unsigned.exe"))
    # One byte of the DOS stub's text changed after signing: the image stays a valid program,
    # the signed hash no longer matches it.
    with open(path("signed.exe"), "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"This program cannot")
    if at < 0:
        sys.exit("no DOS stub text in " + program)
    data[at] ^= 0x20
    with open(path("tampered.exe"), "wb") as f:
        f.write(data)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "cases":
        cases_command(*args)
    elif command == "key":
        key_command(*args)
    elif command == "sign":
        folder, name, program, out = args
        sign(program, os.path.join(folder, name + "-key.pem"),
             os.path.join(folder, name + "-cert.pem"), out)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
