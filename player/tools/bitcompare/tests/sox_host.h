// A bit-compare host for tests: tracks are WAV files made by sox in a
// temporary folder, decoded to 64-bit floats by sox when opened. A location
// named "unopenable" fails to open; one named "read-error" opens and fails
// at its first read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/tools/bitcompare/pair_compare.h"

namespace bitcompare_test {

// Collects the command's standard output as raw bytes. The exit status is ignored and a pipe that
// can't be opened gives an empty string, so callers notice a failure only by what is missing from
// the output.
inline std::string run_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// Unlike run_output, this checks the exit status and throws when it isn't zero. Paths must already
// be quoted for the shell.
inline void run(const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A stream over bytes it owns.
class owned_stream final : public KV::streamInSeekable {
public:
    explicit owned_stream(std::string bytes)
        : m_bytes(std::move(bytes)), m_inner(m_bytes.data(), m_bytes.size()) {}
    std::size_t read(void* buffer, std::size_t n) override { return m_inner.read(buffer, n); }
    std::size_t readSome(void* buffer, std::size_t n) override { return m_inner.read(buffer, n); }
    bool canSeek() override { return true; }
    void seek(uint64_t position) override { m_inner.seek(position); }
    uint64_t tell() override { return m_inner.tell(); }
    uint64_t size() override { return m_inner.size(); }

private:
    // Must stay declared before m_inner, which is constructed from this string's data pointer and
    // size. Members are initialised in declaration order.
    std::string m_bytes;
    KV::streamInMemory m_inner;
};

// Accepts seeks and position queries and throws from read alone, so opening succeeds and the error
// appears once data is wanted.
class failing_stream final : public KV::streamInSeekable {
public:
    std::size_t read(void*, std::size_t) override { throw std::runtime_error("Decoder read failure"); }
    bool canSeek() override { return true; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
    uint64_t size() override { return unknownSize; }
};

// Serves tracks from memory, from two special failing names or from files, in that order. Each
// opened track is a stream of raw 64-bit floats with its format alongside.
class sox_host : public bitcompare::bitcompare_host {
public:
    // Pairs (A, B) of file paths.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<double> progress;
    // Tracks given as samples instead of files, by location.
    std::map<std::string, std::pair<bitcompare::audioFormat, std::vector<double>>> memory;
    // Adds up over all comparisons made with this host; nothing here resets it.
    double comparedSeconds = 0;

    std::size_t pairCount() override { return pairs.size(); }
    double pairLength(std::size_t) override { return 5.0; }
    // The index must be below pairs.size(), since it isn't checked here or in trackB.
    void trackA(bitcompare::trackSpec& out, std::size_t i) override { out = {{"location", pairs[i].first}}; }
    void trackB(bitcompare::trackSpec& out, std::size_t i) override { out = {{"location", pairs[i].second}}; }
    void beginPair(std::size_t) override {}
    void addComparedSeconds(double seconds) override { comparedSeconds += seconds; }
    void describeTrack(std::string& out, const bitcompare::trackSpec& track) override {
        out = bitcompare::describeTrackSpec(track);
    }
    void reportOffset(std::size_t, int32_t) override {}
    opened openTrack(const bitcompare::trackSpec& track, bitcompare::decodeProblemLog&) override {
        const std::string path = track.at("location");
        opened out;
        // Looked up first, so a memory track may have any name and needs no file on disk.
        if (auto found = memory.find(path); found != memory.end()) {
            out.format = found->second.first;
            const auto& samples = found->second.second;
            // The samples are copied as their in-memory bytes, 8 per value, so the stream doesn't
            // depend on the map afterwards. Two samples become 16 bytes.
            out.stream = std::make_unique<owned_stream>(
                std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(double)));
            return out;
        }
        // Matching the end of the path lets a test use a full path such as "/nowhere/unopenable".
        if (path.ends_with("unopenable")) throw std::runtime_error("Unsupported format or corrupted file");
        if (path.ends_with("read-error")) {
            out.stream = std::make_unique<failing_stream>();
            out.format = {44100, 3, 2};
            return out;
        }
        // When sox prints nothing, for example for a missing file, stoul throws and the open fails
        // with that exception.
        out.format.sampleRate = unsigned(std::stoul(run_output("sox --i -r '" + path + "'")));
        out.format.channels = unsigned(std::stoul(run_output("sox --i -c '" + path + "'")));
        // Mono gets mask 4 and any other channel count gets 3, which fits the stereo files used
        // here.
        out.format.channelConfig = out.format.channels == 1 ? 4 : 3;
        // The f64 type has no header, so the output has the same layout as the memory tracks.
        out.stream = std::make_unique<owned_stream>(run_output("sox '" + path + "' -t f64 -"));
        return out;
    }
    void setProgress(double fraction) override { progress.push_back(fraction); }
};

// A folder of sox-made files, removed afterwards.
class sox_folder {
public:
    sox_folder() {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/tam_bitcompare_XXXXXX";
        m_path = mkdtemp(name);
    }
    // Deletes the folder with everything in it, so streams or tests must not need the files after
    // this object is gone.
    ~sox_folder() { std::filesystem::remove_all(m_path); }
    std::string operator/(const std::string& file) const { return m_path + "/" + file; }

private:
    std::string m_path;
};

} // namespace bitcompare_test
