// The PCM and peak jobs.
#include "encoders/frontend/jobs/pcm_job.h"

#include "encoders/filters/normalizer.h"
#include "encoders/frontend/child_process.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/progress.h"
#include "encoders/frontend/metadata/tag_copy.h"
#include "encoders/sinks/caf/caf_sink.h"
#include "encoders/sinks/wave_sink.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/strutil.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

std::shared_ptr<FILE> openOutputStream(const std::string& path, const char* mode) {
    // A dash stands for standard input when the mode has an r in it, else for standard output. The
    // empty deleter keeps the process's own streams open when the last owner lets go.
    if (path == "-") return std::shared_ptr<FILE>(std::strchr(mode, 'r') ? stdin : stdout, [](FILE*) {});
    // Folders are made only for output; a path opened for reading has to exist already.
    if (!std::strchr(mode, 'r')) platform::createFolders(path);
    return std::shared_ptr<FILE>(platform::openFile(path, mode), std::fclose);
}

// Signed integer samples are measured against 2^31, float samples against 1.0.
PeakSink::PeakSink(const AudioStreamBasicDescription& format)
    : m_format(format),
      m_fullScale(format.mFormatFlags & kAudioFormatFlagIsSignedInteger ? 2147483648.0 : 1.0) {}

namespace {
// Carries the running maximum in and out, so blocks can be fed one after another.
template <typename T> double largestMagnitude(const void* data, size_t count, double largest) {
    for (size_t i = 0; i < count; ++i) {
        T value;
        // Copied out because the buffer is plain bytes with no promise of alignment for T.
        std::memcpy(&value, static_cast<const char*>(data) + i * sizeof(T), sizeof(T));
        // Widening to double first matters for the lowest int32_t, whose magnitude 2147483648 does
        // not fit its own type. A NaN sample leaves the maximum as it was, since it compares
        // false.
        largest = std::max(largest, std::fabs(static_cast<double>(value)));
    }
    return largest;
}
} // namespace

// The byte count is ignored; frames times channels gives the number of values, 8192 for 4096
// stereo frames. Integers are read as 32-bit whatever mBitsPerChannel says, so they must arrive in
// four-byte containers.
void PeakSink::writeSamples(void* data, size_t, size_t frameCount) {
    size_t count = frameCount * m_format.mChannelsPerFrame;
    if (m_format.mFormatFlags & kAudioFormatFlagIsSignedInteger)
        m_peak = largestMagnitude<int32_t>(data, count, m_peak);
    else if (m_format.mBitsPerChannel == 32)
        m_peak = largestMagnitude<float>(data, count, m_peak);
    else
        m_peak = largestMagnitude<double>(data, count, m_peak);
}

void runPcmJob(Chain& chain, const std::string& outputName, Options& opts) {
    // Both references point into the chain's last stage, so the chain must keep that stage until
    // the job ends.
    ISource& last = *chain.back();
    const AudioStreamBasicDescription& format = last.getSampleFormat();
    uint32_t channelMask = 0;
    if (const ChannelLayout* layout = last.getChannels()) {
        channelMask = channelMaskFromLabels(*layout);
        if (opts.verbosity > 1) logMessage("Output layout: %s\n", describeChannelLayout(*layout).c_str());
    }
    // Declared before the sinks so that, whatever happens, the sinks let go of
    // the pipe before the child is waited for.
    std::unique_ptr<ChildProcess> child;
    std::shared_ptr<WaveSink> waveSink;
    std::shared_ptr<CAFSink> cafSink;
    std::shared_ptr<PeakSink> peakSink;
    // A plain view of whichever sink is made below; the three shared pointers own them, and just
    // one of those gets set.
    ISink* sink;
    if (opts.isPeak()) {
        peakSink = std::make_shared<PeakSink>(format);
        sink = peakSink.get();
    } else {
        std::shared_ptr<FILE> stream;
        if (!opts.exec_command.empty()) {
            auto arguments = buildExecArguments(opts.exec_command, replaceExtension(outputName, ""));
            if (opts.verbosity > 1) {
                std::string line;
                for (const auto& argument : arguments)
                    line += (line.empty() ? "" : " ") + quoteArgument(argument);
                logMessage("Exec: %s\n", line.c_str());
            }
            child = std::make_unique<ChildProcess>(arguments);
            // The child's standard input takes the place of the output file, so the sinks below
            // write to either in the same way.
            stream = child->stdinStream();
        } else {
            stream = openOutputStream(outputName, "wb");
        }
        if (opts.caf) {
            // The mask becomes the file's channel bitmap; the tags go into
            // its header.
            cafSink =
                std::make_shared<CAFSink>(std::move(stream), format, channelMask, std::vector<uint8_t>{});
            copyTagsToSink(*chain.front(), *cafSink, opts, "");
            cafSink->writeHeader();
            sink = cafSink.get();
        } else {
            // The length goes to the sink before any sample is written; -1 marks one that is not
            // known.
            int64_t length = last.length() == kUnknownLength ? -1 : static_cast<int64_t>(last.length());
            waveSink = std::make_shared<WaveSink>(std::move(stream), length, format, channelMask);
            sink = waveSink.get();
        }
    }

    constexpr size_t kBlockFrames = 4096;
    // One block, reused for each read: with 8 bytes per frame it takes 32768 bytes.
    std::vector<uint8_t> buffer(size_t(format.mBytesPerFrame) * kBlockFrames);
    auto total = last.length() == kUnknownLength ? int64_t(-1) : static_cast<int64_t>(last.length());
    ProgressMeter progress(opts.verbosity != 0, total, static_cast<uint32_t>(format.mSampleRate), true);
    // A failure in the loop still leaves a finished output behind; it is
    // reported after that, so the run does not end as a success.
    std::exception_ptr loopError;
    try {
        while (!interruptRequested) {
            size_t n = last.readSamples(buffer.data(), kBlockFrames);
            // Only zero frames end the input. A short read is written with its own size and the
            // loop goes on.
            if (n == 0) break;
            progress.update(last.getPosition());
            sink->writeSamples(buffer.data(), n * format.mBytesPerFrame, n);
        }
        progress.finish(last.getPosition());
    } catch (const std::exception&) {
        loopError = std::current_exception();
    }
    // Reached after a normal end, an interruption and a caught failure alike, so the file is
    // completed in each case.
    if (waveSink || cafSink) {
        try {
            if (waveSink) waveSink->finishWrite();
            if (cafSink) cafSink->finishWrite(AudioFilePacketTableInfo{});
        } catch (const std::exception&) {
            // The first failure is kept, as an error while finishing often just follows from it.
            if (!loopError) loopError = std::current_exception();
        }
    }
    if (peakSink) {
        double level = peakSink->peak();
        // A level of 1 is 0 dB and 0.5 about -6.02 dB; pure silence has a logarithm of minus
        // infinity and prints as such.
        logMessage("Peak: %g (%gdB)\n", level, 20.0 * std::log10(level));
    }
    int exitCode = 0;
    if (child) {
        // Only the child holds the pipe after this, so waiting closes it.
        sink = nullptr;
        waveSink.reset();
        cafSink.reset();
        exitCode = child->wait();
    }
    // A read or write failure is reported ahead of the exit status. When a command quits early and
    // breaks the pipe, the write error is therefore what the user sees.
    if (loopError) {
        logMessage("\n");
        std::rethrow_exception(loopError);
    }
    // Without a child the status is still 0, so this applies to --exec runs only.
    if (exitCode != 0)
        throw std::runtime_error(formatString("--exec command exited with status %d", exitCode));
}

// Leaves the normaliser as the chain's last stage, so later stages read through it once the first
// pass is done. The stage before it is kept at hand because length and progress are counted there.
double scanNormalizePeak(Chain& chain, Options& opts) {
    std::shared_ptr<ISource> previous = chain.back();
    auto normalizer = std::make_shared<Normalizer>(previous);
    chain.push_back(normalizer);
    logMessage("Scanning maximum peak...\n");
    auto total =
        previous->length() == kUnknownLength ? int64_t(-1) : static_cast<int64_t>(previous->length());
    ProgressMeter progress(opts.verbosity != 0, total,
                           static_cast<uint32_t>(previous->getSampleFormat().mSampleRate), true);
    // Each step scans up to 4096 frames until none are left. After an interruption the peak covers
    // only the part read so far.
    while (!interruptRequested && normalizer->scan(4096) > 0)
        progress.update(previous->getPosition());
    progress.finish(previous->getPosition());
    const double peak = normalizer->peak();
    logMessage("Peak: %g (%gdB)\n", peak, 20.0 * std::log10(peak));
    return peak;
}
