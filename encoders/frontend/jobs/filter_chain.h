// The chain of stages every job reads through: the job's source first, then
// the stages the switches ask for, always in one order: channel reordering,
// mixing and relabelling, lowpass, sample-rate conversion, compression,
// normalisation, gain, limiter, bit depth, float for AAC, reader thread.
#pragma once

#include "encoders/frontend/options.h"
#include "encoders/frontend/run_main.h"

#include <functional>

// What the chain asks of the program's codec: vaxe64 answers from its codec
// back end, ulmecor64 from its own ALAC codec. Each program fills the record
// once at start-up.
struct ChainCodecs {
    // The layout tag the job encodes with (AAC or ALAC); stores the source's
    // channel mask in mask when given. Throws for a layout the codec does not
    // offer. (The ALAC program's chain needs no codec: alacLayoutCheck.)
    std::function<uint32_t(ISource& source, const Options& opts, uint32_t* mask)> checkLayout;
    // The AAC output rate for -r (candidate is the asked or the input rate).
    std::function<double(const Options& opts, ISource& source, double candidate)> aacSampleRate;
    // Appends the codec's own sample-rate converter; empty when there is none.
    std::function<void(Chain& chain, uint32_t rate, const Options& opts)> nativeResampler;
};
ChainCodecs& chainCodecs();

// Puts source into chain as its first element and appends the stages.
void makeFilterChain(std::shared_ptr<ISource> source, Chain& chain, Options& opts);
// Appends the stages to a chain whose last element is the current stage.
// Throws for a switch that does not fit the input. With -N the first pass
// over the whole input runs here.
void buildFilterChain(Chain& chain, Options& opts, bool normalize);
// The ALAC program's chain: the same stages, but the output rate is -r when
// given, else the chain's own, and only libsoxr converts it; without libsoxr
// a rate change is skipped with a warning and the chain's rate kept.
void buildFilterChainALAC(Chain& chain, Options& opts, bool normalize);
// The channel step: the input's layout brought into label order, then
// --matrix-*, --chanmap and --chanmask.
void addChannelStages(Chain& chain, Options& opts);
// -r when it is given, else the rate of the chain's current stage; for AAC
// the nearest rate the codec offers.
double chooseOutputSampleRate(const Options& opts, ISource& source);
// The encoding path's channel step: checks the layout with the codec, appends
// a mapper into AAC channel order (also when it is the identity) and returns
// the layout tag.
uint32_t mapToAACChannelOrder(Chain& chain, Options& opts);
// The same step of the ALAC program, which checks with alacLayoutCheck.
uint32_t mapToALACChannelOrder(Chain& chain, Options& opts);
