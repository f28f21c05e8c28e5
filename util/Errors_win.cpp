// The system's texts for its error codes.

#include <windows.h>

#include "util/Errors.h"
#include "util/WinHandles.h"

std::wstring SystemErrorMessage(std::uint32_t code, const wchar_t* unknown) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The buffer the system allocated is held by LocalMemory for the rest of the function.
    const LocalMemory owned(buffer);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    // System texts end with a line break, and trimming it lets the text sit inside a sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // An unknown code, or a failed lookup, yields the caller's text.
    if (text.empty()) text = unknown;
    return text;
}

std::wstring LastErrorReason() {
    std::wstring reason = SystemErrorMessage(GetLastError());
    // Drops the closing full stop so that callers can end the sentence themselves, as in reason +
    // L".".
    if (!reason.empty() && reason.back() == L'.') reason.pop_back();
    return reason;
}

void RaiseLastOSError() {
    // The code is read once, first, so the calls that build the text cannot change it.
    DWORD code = GetLastError();
    throw EOSError(code, L"Błąd systemu (kod " + std::to_wstring(code) + L"): " +
                             SystemErrorMessage(code));
}
