// The program's total time played: seconds of audio heard since the counter
// was last reset, kept in "core.totalTimePlayed".
#pragma once

namespace tlyn {

// Loaded from the store on first use. Any thread.
double total_time_played();
// Adds one interval the engine played. Only a positive normal number below
// 3600 counts; a stored total that is not a positive normal number counts as
// 0. Any thread.
void total_time_played_add(double seconds);
// Writes the total to the store.
void total_time_played_save();
// Deletes the stored total and starts again from 0. Any thread.
void total_time_played_reset();
// Forgets the loaded value, so that the next use reads the store again (a
// test's fresh profile).
void total_time_played_reload();

} // namespace tlyn
