// The tag step of a job: the input's chapters, tags (less those describing
// another encoding or the input's container), the "encoding application"
// tag, the switches' tags and the cover images go to the sink, in that
// order, so later values replace earlier ones of the same name.
#pragma once

#include "encoders/frontend/options.h"
#include "encoders/sinks/sink.h"
#include "encoders/sources/source.h"

#include <string>
#include <vector>

// Throws what the sink's operations throw. Runs on the job's thread.
void copyTagsToSink(ISource& source, ISink& sink, const Options& opts, std::string encoderDescription);
// False for names of ReplayGain, gapless, rip-log, cue and container tags,
// compared with blanks, '-' and '_' removed and letters lower-cased.
bool isTagAllowed(const std::string& name);
// (title, start) pairs as (title, duration) pairs; the last chapter runs to
// totalSeconds.
std::vector<Chapter> chaptersFromStartTimes(const std::vector<Chapter>& starts, double totalSeconds);
