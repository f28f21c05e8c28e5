#pragma once
// The common utilities in one include, for units that use many of them: short texts
// (util/ShortText.h), text and path helpers (util/Text.h), the credential unscrambling
// (util/Unscramble.h), the file helpers (util/FileSystem.h), the process list
// (util/Processes.h), the clock and the wait (util/Clock.h), and the messages and sound
// signals (util/Messages.h). Needs no platform.

#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/Errors.h"
#include "util/FileSystem.h"
#include "util/Messages.h"
#include "util/Processes.h"
#include "util/ShortText.h"
#include "util/Text.h"
#include "util/Unscramble.h"
#include "util/Utf8.h"
