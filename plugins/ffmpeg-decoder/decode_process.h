// Running ffmpeg for a decoder: the argument vector from a preset, the
// program's placement, the stream of PCM it writes (a pipe, or a whole file
// in the cache folder), and the decoding errors it reports on standard
// error. No command line is ever built or split: every path and argument
// is one element of the vector given to the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/worker_process.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/stream_comments.h"
#include "sdk/filesystem/file.h"

namespace ffmpeg_decoder {

inline constexpr uint32_t noStream = 0xFFFFFFFF;

// The error text of a running decoder, written by ffmpeg's standard-error
// reader and read by the decoding thread.
struct errorRef_t {
    std::mutex lock;
    std::string text;
    // The last stream title ffmpeg announced for a web source, and how many
    // it announced.
    std::string streamTitle;
    uint64_t streamTitles = 0;
    // The last comment header of a live Ogg stream, and how many came.
    streamComments comments;
    uint64_t commentHeaders = 0;
};
using errorRef = std::shared_ptr<errorRef_t>;

// Takes one standard-error line of ffmpeg: "Error while decoding stream "
// lines leave their message (after the first ":" and the blanks behind the
// next space) in the error state. Others are ignored.
void decoderErrorLine(errorRef_t& error, const std::string& line);

// Takes one standard-error line of ffmpeg reading a web source: a "Metadata
// update for StreamTitle: " line (after the reporting context's "[… @ …] ")
// leaves the title in the state, a change counted. Others are ignored.
void streamTitleLine(errorRef_t& error, const std::string& line);

// The options that make ffmpeg announce the stream titles of a web source
// on standard error (where streamTitleLine reads them); none for others.
std::vector<std::string> streamTitleArguments(const std::string& inputArg);

// A program's argument vector and the folder it runs in ("" for the
// current one).
struct programLine {
    std::vector<std::string> arguments;
    std::string workingFolder;
};

// The path as an argument for ffmpeg or ffprobe: a "file://" path or a plain
// one becomes "file:" and the native path, so that neither a leading "-"
// nor a ":" changes its meaning; an address stays as it is. A control
// character anywhere throws exception_io_data.
std::string inputArgument(const std::string& path);

// "-ss" text: "-" when negative, whole seconds, "." and six digits of
// microseconds (rounded).
std::string seekTimeText(double seconds);

// The arguments that decode path's stream (noStream: ffmpeg chooses) from
// t seconds. outputPath (native) is the whole-file output, used only when
// the preset asks for one. The first element is the bare program name.
// Throws std::runtime_error "Expected even number of arguments",
// exception_io_data for bad "%" use in the user's arguments.
// Input options that make ffmpeg and ffprobe check the certificate of an
// HTTPS source, unless the network white list names its host; none for
// other sources.
std::vector<std::string> certificateArguments(const std::string& inputArg);

// Input options that send an http or https source through the proxy the
// player's own client would use for it (none: a direct connection), in the
// form ffmpeg and ffprobe take ("http://" and the proxy's host and port).
// May throw what the configuration store throws.
std::vector<std::string> proxyArguments(const std::string& inputArg);

// The input options of both programs for the source: certificate check and
// proxy.
std::vector<std::string> networkArguments(const std::string& inputArg);

// inputFormat, when given, names the demuxer for the input (unless the
// preset names its own input), so that ffmpeg does not probe it again.
std::vector<std::string> decodeArguments(const std::string& inputArg, const decoderDesc_t& desc,
                                         uint32_t streamIndex, double t, bool inaccurateSeek,
                                         const std::string& outputPath, const std::string& inputFormat = {});

// Places a bare program name: in folder (joined with "/", the process
// running there) or, with none, left for PATH.
programLine placeProgram(std::vector<std::string> arguments, const std::string& folder);

// How ffmpeg or ffprobe is started for the line: its arguments and folder,
// and an environment without the proxy variables, so that the child goes
// exactly where its proxy options send it.
KV::workerProcessSpec programSpec(const programLine& line);

// The vector as one line for the console, arguments holding a space in
// double quotes. For reading only.
std::string consoleText(const std::vector<std::string>& arguments);

// The process start with the decoder's failure texts: a missing program
// gives "Could not decode, program executable not found", any other failure
// "Could not start the decoder: " and the cause (std::runtime_error both).
void startProcess(KV::workerProcess& process);

// Takes the bytes of a second output of one run of the program, in order, on
// the thread that reads them.
using sideOutputReader = std::function<void(const char* bytes, std::size_t size)>;

// ffmpeg's standard output as a read-only, non-seekable file. The process
// starts at the first read or reopen; reopen after reading starts it again.
// A line handler, when given, sees every standard-error line on a thread of
// its own. A side output, when given, makes the reader of each run's second
// output, which the program writes to its descriptor 3 and a thread of its
// own reads to the end.
class fileProcessOutput : public tamberlyne_io::file {
public:
    fileProcessOutput(programLine line, std::function<void(const std::string&)> errorLine,
                      std::function<sideOutputReader()> sideOutput = {});
    ~fileProcessOutput();

    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    void write(const void*, std::size_t, tamberlyne_io::abort_callback&) override;
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback&) override {
        return tamberlyne_io::filesize_invalid;
    }
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback&) override { return m_position; }
    void resize(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) override;
    void seek(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) override;
    bool can_seek() override { return false; }
    bool get_content_type(zcl::string_base&) override { return false; }
    void reopen(tamberlyne_io::abort_callback& abort) override;
    bool is_remote() override { return false; }
    tamberlyne_io::t_filetimestamp get_timestamp(tamberlyne_io::abort_callback&) override { return 0; }

private:
    void stopProcess();

    programLine m_line;
    std::function<void(const std::string&)> m_errorLine;
    std::function<sideOutputReader()> m_sideOutput;
    std::unique_ptr<KV::workerProcess> m_process;
    std::thread m_errorReader;
    std::thread m_sideReader;
    tamberlyne_io::t_filesize m_position = 0;
    bool m_started = false;
};

// Takes one comment header of a live Ogg stream into the state, a change
// counted; the same fields again are no change.
void streamCommentHeader(errorRef_t& error, streamComments fields);

// Starts decoding path (as given to the programs) and returns the stream of
// W64 PCM: the pipe of a running ffmpeg, or, for a whole-file preset, the
// finished output file (removed from the cache folder once opened, so it
// goes when the stream is closed). Prints "Launching ffmpeg:" and the
// vector to the console. With oggComments (a live Ogg stream, pipe mode) the
// comment headers of the stream's links reach the error state. inputFormat
// as for decodeArguments.
tamberlyne_io::file_ptr decodeFile(const std::string& path, const decoderDesc_t& desc, uint32_t streamIndex,
                                   double t, bool inaccurateSeek, const errorRef& error,
                                   tamberlyne_io::abort_callback& abort, bool oggComments = false,
                                   const std::string& inputFormat = {});

// Runs f with the abort installed as the thread's abort object of the
// general library; its abort becomes exception_aborted.
void withAbort(tamberlyne_io::abort_callback& abort, const std::function<void()>& f);

} // namespace ffmpeg_decoder
