// Native stand-ins for the two clock functions of util/Clock.cpp that the portable tests
// reach: the same contracts over the C library's clock instead of GetLocalTime.

#include <sys/time.h>

#include <ctime>

#include "util/Clock.h"
#include "util/Text.h"

TDateTime Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const std::time_t seconds = tv.tv_sec;
    std::tm t{};
    localtime_r(&seconds, &t);
    return EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          static_cast<int>(tv.tv_usec / 1000));
}

std::wstring CompactTimestamp() {
    return CompactTimestamp(Now());
}
