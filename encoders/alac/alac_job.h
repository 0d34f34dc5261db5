// The encode step of the ALAC program: the chain's channels in the ALAC
// order of their layout, ALACEncoderX (fast mode from --fast) into an M4A
// file or, with --caf, a CAF file, with the job's tags, progress and
// finishing. Throws the layout, format and write errors of its steps.
#pragma once

#include "encoders/frontend/run_main.h"

#include <string>

void setupALACEncoding(Chain& chain, const std::string& outputName, Options& opts);
