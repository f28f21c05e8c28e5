#pragma once
// Process-wide set-up before any test runs: the headless window backend (util's message boxes
// recorded there too), the start-up date and time formats.
void PrepareTestEnvironment();
