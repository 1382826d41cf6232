#pragma once

#include "SettingsDisk.h"

#include <chrono>
#include <functional>

namespace quarrow {

// How long the window's thread waits for the settings file's disk before it
// goes on without it: the read at start-up a moment, the save on closing a
// few seconds, the lock's patience included.
struct SettingsPatience {
    std::chrono::milliseconds read{2000};
    std::chrono::milliseconds write{5000};
};
SettingsPatience CurrentSettingsPatience();
void SetSettingsPatience(const SettingsPatience& patience);

// Runs first in each piece of settings work, on its helper thread: a test
// holds the work with it as a disk that does not answer would.
void SetSettingsWorkGate(std::function<void()> gate);

// Pieces of settings work begun on a helper thread and not yet ended. The
// program does not wait at its end for one stuck in a file system.
int SettingsWorkUnderWay();

// Runs `work` on a helper thread, so that a file system that does not answer
// cannot hang the calling thread, which waits `pause` after `pause` (short
// slices) for at most `patience`. True when the work ended in time; an
// exception it threw is thrown here. False when the wait gave up: the work
// goes on alone, and the function it is given answers false from then on, so
// that it can still call off what it has not done.
bool RunOnHelper(std::function<void(const std::function<bool()>& stillWanted)> work,
                 const WriteLock::Pause& pause, std::chrono::milliseconds patience);

}  // namespace quarrow
