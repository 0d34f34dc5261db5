// The play loop.
#include "encoders/frontend/jobs/play_job.h"

#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/progress.h"
#include "encoders/sources/channel_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {

// Cuts after the last separator of either kind: "a/b\c.wav" is shown as "c.wav", and a name
// without a separator is shown whole.
std::string displayName(const std::string& name) {
    if (name == "-") return "<stdout>";
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An unknown length becomes the largest int64_t, so a forward seek is not clamped and a tenth of
// the length is out of reach, which leaves kKeyPrevious with its five-second rule alone.
int64_t lengthOf(const ISource& source) {
    return source.length() == kUnknownLength ? std::numeric_limits<int64_t>::max() : int64_t(source.length());
}

} // namespace

// Pulls blocks from the chain's last stage and queues them under name until the end, a key or an
// interruption stops it. Seeks go to source, below the filter stages, so positions come in two
// units: frames of the last stage for the player and the meter, frames of the source for the keys.
PlayResult playJob(IPlayer& player, Chain& chain, ISeekableSource& source, const std::string& name,
                   Options& opts, bool hasPrevious, bool isLast) {
    ISource& last = *chain.back();
    const AudioStreamBasicDescription format = last.getSampleFormat();
    uint32_t mask = 0;
    if (const ChannelLayout* layout = last.getChannels()) {
        if (opts.verbosity > 1) logMessage("Output layout: %s\n", describeChannelLayout(*layout).c_str());
        mask = channelMaskFromLabels(*layout);
    }
    // Reached both when the stage reports no layout and when its labels give an empty mask.
    if (mask == 0) mask = defaultChannelMask(format.mChannelsPerFrame);
    player.open(format, mask);

    const int64_t total = last.length() == kUnknownLength ? -1 : int64_t(last.length());
    ProgressMeter progress(opts.verbosity > 0, total, uint32_t(format.mSampleRate), false);
    constexpr size_t kBlockFrames = 4096;
    std::vector<uint8_t> buffer(size_t(format.mBytesPerFrame) * kBlockFrames);
    // The queue can still hold the previous job's samples, so the player's position counts for
    // this job's meter only while the audible segment carries this job's name.
    const auto heardPosition = [&](int64_t* position) {
        std::string heard;
        return player.audibleSegment(&heard, position) && heard == name;
    };
    const auto announce = [&] {
        if (std::string heard; player.nameChanged(&heard)) logMessage("\n%s\n", displayName(heard).c_str());
    };
    PlayResult result = kPlayNext;
    try {
        for (bool playing = true; playing && !interruptRequested;) {
            // Taken before the read, which moves the position on: the player is given the position
            // of the block's first frame.
            const int64_t p = int64_t(last.getPosition());
            const size_t n = last.readSamples(buffer.data(), kBlockFrames);
            if (n == 0) {
                // The last job waits until its queue (and what is still queued
                // before it) has been heard, naming each track as it comes;
                // others let the next job's samples follow in the same queue.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                std::string heard;
                // The wait ends when audibleSegment reports nothing, on an interruption, or five
                // seconds after it began.
                for (int64_t position; isLast && !interruptRequested && player.audibleSegment(&heard, &position) &&
                                       std::chrono::steady_clock::now() < deadline;) {
                    announce();
                    if (heard == name) progress.update(uint64_t(position));
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                break;
            }
            player.writeSamples(buffer.data(), n * format.mBytesPerFrame, n, name, p);
            announce();
            if (int64_t position; heardPosition(&position)) progress.update(uint64_t(position));
            if (!player.commandPending) continue;
            player.commandPending = false;

            const double sourceRate = source.getSampleFormat().mSampleRate;
            const int64_t second = int64_t(sourceRate);
            // The player counts frames at the output rate, the source at its own: 4800 frames at
            // 48000 Hz are 4410 at 44100 Hz. Taken off the read position, they give the place the
            // listener had reached, from which the seeks start.
            const int64_t buffered =
                int64_t(std::llround(double(player.framesBufferedAtFlush) * sourceRate / format.mSampleRate));
            const int64_t heard = std::max<int64_t>(0, int64_t(source.getPosition()) - buffered);
            switch (player.command) {
            case kKeyBack:
                // At 44100 Hz, heard = 60000 seeks to 15900; heard = 30000 leaves for the end of
                // the previous job or, in the first job, seeks to 0.
                if (hasPrevious && heard < second) {
                    result = kPlayPreviousNearEnd;
                    playing = false;
                } else {
                    source.seekTo(std::max<int64_t>(0, heard - second));
                }
                break;
            case kKeyForward:
                source.seekTo(std::min(heard + second, lengthOf(source)));
                break;
            case kKeyRestart:
                source.seekTo(0);
                break;
            case kKeyNext:
            case kKeyNextPage:
                playing = false;
                break;
            case kKeyPrevious:
                // A 20-second track restarts from 2 seconds on (a tenth of it), a 100-second one
                // from 5 seconds on. Before that point the key leaves for the previous job.
                if (heard >= lengthOf(source) / 10 || heard >= 5 * second) {
                    source.seekTo(0);
                } else {
                    result = kPlayPreviousFromStart;
                    playing = false;
                }
                break;
            case kKeyQuit:
                result = kPlayQuit;
                playing = false;
                break;
            case kKeyPause:
                player.setPaused(!player.paused);
                logMessage(player.paused ? "\n[Paused]\n" : "\n[Resumed]\n");
                break;
            default:
                break;
            }
        }
    } catch (const std::exception& e) {
        // An error ends this job only: kPlayNext lets the following jobs play.
        logMessage("\nERROR: %s\n", e.what());
        result = kPlayNext;
    }
    progress.finish(last.getPosition());
    return result;
}

void playJobsWith(IPlayer& player, std::vector<Job>& jobs, Options& opts) {
    size_t index = 0;
    std::optional<int64_t> start;
    while (!interruptRequested) {
        // The one exit that drains the player, so the queued tail is heard; quitting and
        // interruption return without it. An empty job list comes here at once.
        if (index >= jobs.size()) {
            player.drain();
            return;
        }
        Job& job = jobs[index];
        // A job reached by going back has been read before, so its source is positioned anew on
        // each visit, and the chain is built again on top of it.
        job.source->seekTo(start.value_or(0));
        Chain chain;
        makeFilterChain(job.source, chain, opts);
        const PlayResult result =
            playJob(player, chain, *job.source, job.output_name, opts, index > 0, index + 1 == jobs.size());
        // Cleared before the switch, because kPlayPreviousNearEnd sets it again for the next pass.
        start.reset();
        switch (result) {
        case kPlayNext:
            ++index;
            break;
        case kPlayPreviousFromStart:
            index = index > 0 ? index - 1 : 0;
            break;
        case kPlayPreviousNearEnd: {
            index = index > 0 ? index - 1 : 0;
            ISeekableSource& previous = *jobs[index].source;
            const int64_t length = previous.length() == kUnknownLength ? 0 : int64_t(previous.length());
            // Two seconds before the end: at 44100 Hz a source of 441000 frames starts at 352800.
            // A source shorter than that, or of unknown length (taken as 0), starts at 0.
            start = std::max<int64_t>(0, length - 2 * int64_t(previous.getSampleFormat().mSampleRate));
            break;
        }
        case kPlayQuit:
            return;
        }
    }
}

void playJobs(std::vector<Job>& jobs, Options& opts) {
    SoundioPlayer& player = SoundioPlayer::instance();
    player.setInterruptFlag(&interruptRequested);
    // The device and the terminal are given back however the run ends.
    struct Closer {
        SoundioPlayer& player;
        ~Closer() { player.close(); }
    } closer{player};
    playJobsWith(player, jobs, opts);
}
