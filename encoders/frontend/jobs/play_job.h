// --play: every job's chain is decoded and played on the sound device, one
// job after another without a gap, steered by the keys: Left/Right seek by a
// second, Home restarts, End and Page Down go to the next track, Page Up to
// the previous one (or restarts), Space and p pause, Esc and q quit.
#pragma once

#include "encoders/frontend/run_main.h"
#include "encoders/sinks/soundio_player.h"

// Plays the jobs on the process's sound device; the device is closed at the
// end.
void playJobs(std::vector<Job>& jobs, Options& opts);
// The same on any player.
void playJobsWith(IPlayer& player, std::vector<Job>& jobs, Options& opts);

// What playJob asks for next.
enum PlayResult { kPlayNext = 0, kPlayPreviousFromStart = 1, kPlayPreviousNearEnd = 2, kPlayQuit = 3 };

// Plays one job's chain; source is the job's own source, the one keys seek.
PlayResult playJob(IPlayer& player, Chain& chain, ISeekableSource& source, const std::string& name,
                   Options& opts, bool hasPrevious, bool isLast);
