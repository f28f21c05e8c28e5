#pragma once
// Whether a program runs: the platform's process list, its calls looked up by name.

#include <string>

// Whether a process runs whose image name begins with name (A to Z compared without case).
// Raises EOSError when the process list cannot be taken.
bool IsProcessRunning(const std::wstring& name);
// The loaded system module whose process-list calls IsProcessRunning looks up by name at
// their next use ("kernel32.dll" from the start). Naming one without them reproduces a system
// that lacks them (Windows NT 4), on which the process list cannot be taken.
void SetProcessListModule(const std::wstring& module);
