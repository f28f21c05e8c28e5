#pragma once
// The clock: the local date and time now, and a wait on the tick counter.

#include <cstdint>
#include <string>

#include "util/DateTime.h"

// The local date and time now.
TDateTime Now();
// Now as "YYYYMMDDghhmmss" (see CompactTimestamp(TDateTime), util/Text.h).
std::wstring CompactTimestamp();
// Busy-waits on the tick counter; handles no window messages.
void WaitMs(std::int32_t ms);
