// signature_check FILE PIN: what the platform's WinVerifyTrust and korekta's own check say of
// a signed program, with PIN (64 hexadecimal digits) the one pinned key. Prints the verdict and
// the decision; exits 0 only when the platform accepts the signature (as wine does for a
// self-signed signer) and korekta would install the file, 1 otherwise, 2 on wrong use.

#include <windows.h>

#include <cstdio>
#include <string>

#include "util/FileSystem.h"
#include "util/SignedFile.h"
#include "util/Utf8.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: signature_check FILE PIN\n", stderr);
        return 2;
    }
    const std::optional<KeyHash> pin = ParseKeyPin(ToUtf8(argv[2]));
    if (!pin) {
        std::fputs("the pin is not 64 hexadecimal digits\n", stderr);
        return 2;
    }
    const FileHandle file(
        CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) {
        std::fprintf(stderr, "cannot open the file: %lu\n", GetLastError());
        return 2;
    }
    const SignatureReading reading = ReadSignature(file.Get(), argv[1]);
    const SignatureDecision decision = DecideSignature(reading, {*pin});
    std::printf("WinVerifyTrust: 0x%08lX; signer's key: %s; korekta: %s\n",
                static_cast<unsigned long>(reading.verdict),
                reading.signerKey ? ToUtf8(KeyPinText(*reading.signerKey)).c_str() : "none",
                decision == SignatureDecision::Install ? "installs" : "refuses");
    return reading.verdict == S_OK && decision == SignatureDecision::Install ? 0 : 1;
}
