#include "util/Clock.h"

#include <windows.h>

#include "util/Text.h"

TDateTime Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                          t.wMilliseconds);
}

std::wstring CompactTimestamp() {
    return CompactTimestamp(Now());
}

void WaitMs(std::int32_t ms) {
    const DWORD start = GetTickCount();
    // Polls the tick counter without handling window messages; the short sleeps between the
    // readings only spare the processor.
    while (static_cast<std::int64_t>(GetTickCount() - start) < ms)
        Sleep(1);
}
