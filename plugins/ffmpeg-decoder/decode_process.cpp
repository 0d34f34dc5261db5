/*
 * Builds the ffmpeg command line for one input, runs the program and hands its decoded audio back
 * as a file object. decodeFile is where the parts meet: decodeArguments makes the arguments,
 * placeProgram picks the executable, and the result is either a fileProcessOutput that reads the
 * running child's stdout or, in whole-file mode, a finished file in the cache folder. While a
 * child streams, one thread splits its stderr into lines and another may take Ogg comment headers
 * from descriptor 3. Both write into the shared errorRef_t under its lock, where counters tell a
 * new title or header from a repeated one. Blocking work on the child goes through withAbort,
 * which turns the worker library's abort into the player's own exception.
 */
#include "plugins/ffmpeg-decoder/decode_process.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "plugins/ffmpeg-decoder/cache_folder.h"
#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/net/https_white_list.h"
#include "sdk/net/net_proxy.h"
#include "sdk/service/console.h"

namespace ffmpeg_decoder {

using tamberlyne_io::exception_io_data;

namespace {

constexpr std::string_view errorLinePrefix = "Error while decoding stream ";

// Replaces "%s" and "%d" in each argument; the inserted paths are not looked
// at again. Exactly one "%s", at most one "%d", no other "%".
std::vector<std::string> expandPlaceholders(const std::vector<std::string>& templ, const std::string& input,
                                            const std::string& output) {
    // These flags span all arguments, so a second "%s" throws even when it stands in a different
    // argument from the first.
    bool input_seen = false, output_seen = false;
    std::vector<std::string> out;
    out.reserve(templ.size());
    for (const std::string& arg : templ) {
        std::string expanded;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%') {
                expanded += arg[i];
                continue;
            }
            // A "%" that ends its argument yields '\0' here and so reaches the throw below, as
            // "%%" does.
            const char kind = i + 1 < arg.size() ? arg[i + 1] : '\0';
            ++i;
            if (kind == 's' && !input_seen) {
                input_seen = true;
                expanded += input;
            } else if (kind == 'd' && !output_seen) {
                output_seen = true;
                expanded += output;
            } else {
                throw exception_io_data();
            }
        }
        out.push_back(std::move(expanded));
    }
    // Without "%s" the command would never name the file to decode; a missing "%d" is fine, since
    // streaming output goes to "-".
    if (!input_seen) throw exception_io_data();
    return out;
}

std::string nativeOf(const std::string& path) {
    return path.rfind("file://", 0) == 0 ? path.substr(7) : path;
}

} // namespace

// Keeps only the reason, and the last one wins. In "Error while decoding stream #0:0: Invalid
// data" the first colon after the prefix is the one inside "#0:0", so the search goes on to the
// next space and stores "Invalid data". Lines of another shape leave the stored text alone.
void decoderErrorLine(errorRef_t& error, const std::string& line) {
    if (line.compare(0, errorLinePrefix.size(), errorLinePrefix) != 0) return;
    std::size_t at = line.find(':', errorLinePrefix.size());
    if (at == std::string::npos) return;
    at = line.find(' ', at);
    if (at == std::string::npos) return;
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) return;
    std::string rest = line.substr(at);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.pop_back();
    if (rest.empty()) return;
    std::lock_guard<std::mutex> hold(error.lock);
    error.text = std::move(rest);
}

void streamTitleLine(errorRef_t& error, const std::string& line) {
    static constexpr std::string_view marker = "Metadata update for StreamTitle: ";
    std::size_t at = 0;
    // A line may open with a context in brackets, as in "[http @ 0x55] Metadata update for
    // StreamTitle: Song"; the marker must follow directly after "] ".
    if (!line.empty() && line.front() == '[') {
        at = line.find("] ");
        if (at == std::string::npos) return;
        at += 2;
    }
    if (line.compare(at, marker.size(), marker) != 0) return;
    std::string title = line.substr(at + marker.size());
    while (!title.empty() && (title.back() == '\r' || title.back() == '\n'))
        title.pop_back();
    std::lock_guard<std::mutex> hold(error.lock);
    // The counter is tested first so that the first title counts even when it is empty and equals
    // the initial text. Later repeats do not raise the counter.
    if (error.streamTitles != 0 && title == error.streamTitle) return;
    error.streamTitle = std::move(title);
    ++error.streamTitles;
}

std::vector<std::string> streamTitleArguments(const std::string& inputArg) {
    if (!tamberlyne_io::filesystem::has_scheme(inputArg.c_str(), "http") &&
        !tamberlyne_io::filesystem::has_scheme(inputArg.c_str(), "https"))
        return {};
    // ffmpeg tells of a new title only at this level.
    return {"-loglevel", "verbose"};
}

std::string inputArgument(const std::string& path) {
    // The unsigned type matters: bytes of UTF-8 names from 0x80 up would be negative as signed
    // char and fail the test against 0x20.
    for (const unsigned char c : path)
        if (c < 0x20 || c == 0x7F) throw exception_io_data("Control character in a path");
    const std::string native = nativeOf(path);
    if (!native.empty() && native.front() == '/') return "file:" + native;
    return path;
}

std::string seekTimeText(double seconds) {
    std::string out = seconds < 0 ? "-" : "";
    // Rounding to whole microseconds before splitting carries into the seconds: 0.9999996 gives
    // 1000000 and prints "1.000000". The sign is written separately, since -0.5 has no negative
    // whole part to carry it.
    const long long micro = std::llround(std::fabs(seconds) * 1e6);
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%06lld", micro / 1000000, micro % 1000000);
    return out + text;
}

std::vector<std::string> certificateArguments(const std::string& inputArg) {
    if (!tamberlyne_io::filesystem::has_scheme(inputArg.c_str(), "https")) return {};
    // A host listed as unchecked gets no TLS options at all, so neither verification nor the
    // authority file is named for it.
    if (tamberlyne_io::https_certificate_unchecked(tamberlyne_io::url_host(inputArg))) return {};
    std::vector<std::string> out{"-tls_verify", "1"};
    // The child trusts what the player trusts: a private authority named by
    // SSL_CERT_FILE is not in the TLS library's store of the child.
    if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities)
        out.insert(out.end(), {"-ca_file", authorities});
    return out;
}

std::vector<std::string> proxyArguments(const std::string& inputArg) {
    if (!tamberlyne_io::filesystem::has_scheme(inputArg.c_str(), "http") &&
        !tamberlyne_io::filesystem::has_scheme(inputArg.c_str(), "https"))
        return {};
    std::string proxy = tlyn_net::stored_proxy_for_url(inputArg);
    if (proxy.empty()) return {};
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    return {"-http_proxy", proxy};
}

std::vector<std::string> networkArguments(const std::string& inputArg) {
    std::vector<std::string> out = certificateArguments(inputArg);
    const std::vector<std::string> proxy = proxyArguments(inputArg);
    out.insert(out.end(), proxy.begin(), proxy.end());
    return out;
}

// The order carries meaning, because ffmpeg applies options to the next input or output named. For
// t = 90, an accurate seek, stream 0 and no extra arguments, a local file gives: ffmpeg -i
// file:/a.flac -ss 90.000000 -map 0:0 -f w64 -acodec pcm_f32le -. The placeholders are filled in
// last, over the whole list, so the user's arguments may hold them too.
std::vector<std::string> decodeArguments(const std::string& inputArg, const decoderDesc_t& desc,
                                         uint32_t streamIndex, double t, bool inaccurateSeek,
                                         const std::string& outputPath, const std::string& inputFormat) {
    const bool wholeFile = (desc.flags & decoderDesc_t::ffmpegWholeFileDecode) != 0;
    std::vector<std::string> templ{"ffmpeg"};
    const std::vector<std::string> network = networkArguments(inputArg);
    templ.insert(templ.end(), network.begin(), network.end());
    // Before "-i" the seek acts on the input, which is quick but may land beside the exact time;
    // after it, further down, ffmpeg decodes and drops everything up to the time.
    if (t > 0 && inaccurateSeek) templ.insert(templ.end(), {"-ss", seekTimeText(t)});

    const std::vector<std::string> user = splitArguments(desc.ffmpegExtraArgs);
    // The loop below steps through option and value pairs, so an option that takes no value cannot
    // stand alone here.
    if (user.size() % 2 != 0) throw std::runtime_error("Expected even number of arguments");
    bool userInput = false, userCodec = false, userMap = false, userFormat = false;
    for (std::size_t i = 0; i < user.size(); i += 2) {
        const std::string& key = user[i];
        if (key == "-i") {
            userInput = true;
            // Options ahead of "-i" describe the input, so they must not suppress the output
            // defaults: "-f aac -i %s" leaves userFormat false and "-f w64" is still added.
            userCodec = userMap = userFormat = false;
        } else if (key == "-acodec" || key == "-c:a") {
            userCodec = true;
        } else if (key == "-map") {
            userMap = true;
        } else if (key == "-f") {
            userFormat = true;
        }
    }
    // When the user names the input, inputFormat is ignored and the user's arguments must contain
    // the "%s" themselves.
    if (!userInput) {
        if (!inputFormat.empty()) templ.insert(templ.end(), {"-f", inputFormat});
        templ.insert(templ.end(), {"-i", "%s"});
    }
    templ.insert(templ.end(), user.begin(), user.end());
    if (t > 0 && !inaccurateSeek) templ.insert(templ.end(), {"-ss", seekTimeText(t)});
    if (streamIndex != noStream && !userMap)
        templ.insert(templ.end(), {"-map", "0:" + std::to_string(streamIndex)});
    if (wholeFile) {
        // No format or codec is added here; unless the user's arguments name one, ffmpeg goes by
        // the extension of the output path.
        templ.push_back("%d");
    } else {
        if (!userFormat) templ.insert(templ.end(), {"-f", "w64"});
        if (!userCodec) templ.insert(templ.end(), {"-acodec", "pcm_f32le"});
        templ.push_back("-");
    }
    return expandPlaceholders(templ, inputArg, outputPath);
}

programLine placeProgram(std::vector<std::string> arguments, const std::string& folder) {
    programLine out;
    // Only a bare program name is placed: "ffmpeg" with folder "/opt/ff" becomes "/opt/ff/ffmpeg",
    // run in "/opt/ff/". With no folder set, or a name that has a slash, arguments and working
    // folder stay untouched.
    if (!folder.empty() && !arguments.empty() && arguments.front().find('/') == std::string::npos) {
        std::string dir = folder;
        if (dir.back() != '/') dir += '/';
        arguments.front() = dir + arguments.front();
        out.workingFolder = dir;
    }
    out.arguments = std::move(arguments);
    return out;
}

KV::workerProcessSpec programSpec(const programLine& line) {
    KV::workerProcessSpec spec;
    spec.arguments = line.arguments;
    spec.workingFolder = line.workingFolder;
    // The proxy variables are listed as withheld because proxyArguments names the proxy on the
    // command line.
    spec.withheldVariables.assign(std::begin(tlyn_net::proxy_environment_variables),
                                  std::end(tlyn_net::proxy_environment_variables));
    return spec;
}

// For display only: quotes inside an argument are not escaped, and the child is started from the
// argument list, not from this text.
std::string consoleText(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& arg : arguments) {
        if (!out.empty()) out += ' ';
        if (arg.find(' ') != std::string::npos)
            out += '"' + arg + '"';
        else
            out += arg;
    }
    return out;
}

void startProcess(KV::workerProcess& process) {
    try {
        process.start();
    } catch (const KV::file_not_found&) {
        throw std::runtime_error("Could not decode, program executable not found");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("Could not start the decoder: ") + e.what());
    }
}

// The scope lasts just as long as f, so waits inside f can be broken by the caller's abort event.
// Other exceptions from f pass through unchanged.
void withAbort(tamberlyne_io::abort_callback& abort, const std::function<void()>& f) {
    KV::waitable watch(abort.get_abort_event());
    try {
        KV::abortScope scope(watch);
        f();
    } catch (const KV::user_abort&) {
        throw tamberlyne_io::exception_aborted();
    }
}

fileProcessOutput::fileProcessOutput(programLine line, std::function<void(const std::string&)> errorLine,
                                     std::function<sideOutputReader()> sideOutput)
    : m_line(std::move(line)), m_errorLine(std::move(errorLine)), m_sideOutput(std::move(sideOutput)) {}

// The reader threads must be joined before their members are destroyed, since destroying a
// joinable std::thread ends the program.
fileProcessOutput::~fileProcessOutput() {
    stopProcess();
}

void fileProcessOutput::stopProcess() {
    // Makes the call harmless when nothing runs, so reopen and the destructor need not check
    // first.
    if (!m_process) return;
    // Killing the child closes its end of the error pipe, which ends the
    // reader; only then are the pipes closed under it.
    m_process->terminate();
    if (m_errorReader.joinable()) m_errorReader.join();
    if (m_sideReader.joinable()) m_sideReader.join();
    m_process->close();
    // The reader threads hold raw pointers to pipes inside this object, so it may go only after
    // both joins above.
    m_process.reset();
    m_started = false;
}

void fileProcessOutput::reopen(tamberlyne_io::abort_callback& abort) {
    // A child that has delivered no bytes yet is already at the start. This keeps a reopen right
    // after decodeFile from launching the program twice; after any byte was read, a new child is
    // started.
    if (m_started && m_position == 0) return;
    stopProcess();
    m_position = 0;
    KV::workerProcessSpec spec = programSpec(m_line);
    spec.stdoutMode = 2;
    // The conditions here match those that start the reader threads below, so a pipe is set up for
    // a handler that will drain it.
    spec.stderrMode = m_errorLine ? 2 : 0;
    spec.descriptor3Mode = m_sideOutput ? 2 : 0;
    auto process = std::make_unique<KV::workerProcess>(spec, false);
    // The child is started while still held locally: if this throws, m_process stays empty and a
    // later read or reopen tries afresh.
    withAbort(abort, [&] { startProcess(*process); });
    m_process = std::move(process);
    m_started = true;
    if (m_errorLine) {
        // A new thread keeps the scheduling and nice value of the one that
        // makes it, so the reader runs at the starter's priority.
        m_errorReader = std::thread([pipe = &m_process->stderrPipe, handler = m_errorLine] {
            // Holds an unfinished line between reads. From "ab\r\ncd" the handler gets "ab", the
            // empty piece between the two line ends is skipped, and "cd" waits for its line end or
            // the end of the pipe. A lone "\r" ends a line too.
            std::string pending;
            char buffer[4096];
            try {
                while (std::size_t n = pipe->readSome(buffer, sizeof buffer)) {
                    pending.append(buffer, n);
                    std::size_t end;
                    while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
                        if (end > 0) handler(pending.substr(0, end));
                        pending.erase(0, end + 1);
                    }
                }
                if (!pending.empty()) handler(pending);
            } catch (...) {
                // The pipe was closed under the reader: the process is gone.
            }
        });
    }
    // The factory is called once per start, on the starting thread, so a restarted child gets a
    // reader without leftovers of the previous run.
    if (m_sideOutput) {
        // Read to the end whatever the reader makes of it: a program whose
        // second output is not taken stops writing the first one too.
        m_sideReader = std::thread([pipe = &m_process->descriptor3Pipe, reader = m_sideOutput()]() mutable {
            char buffer[16384];
            try {
                while (std::size_t n = pipe->readSome(buffer, sizeof buffer)) {
                    if (!reader) continue;
                    try {
                        reader(buffer, n);
                    } catch (const std::exception& e) {
                        console_broadcast(e.what());
                        // A reader that threw is dropped after one console message, while the loop
                        // keeps emptying the pipe.
                        reader = nullptr;
                    }
                }
            } catch (...) {
                // The pipe was closed under the reader: the process is gone.
            }
        });
    }
}

std::size_t fileProcessOutput::read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) {
    if (!m_started) reopen(abort);
    std::size_t n = 0;
    withAbort(abort, [&] {
        try {
            n = m_process->stdoutPipe.read(buffer, bytes);
        } catch (const KV::user_abort&) {
            // Passed on untouched so that withAbort reports it as an abort and not as a read
            // error.
            throw;
        } catch (const std::runtime_error& e) {
            throw tamberlyne_io::exception_io(e.what());
        }
    });
    // A position above zero is what makes the next reopen start the program again.
    m_position += n;
    return n;
}

void fileProcessOutput::write(const void*, std::size_t, tamberlyne_io::abort_callback&) {
    throw tamberlyne_io::exception_io_denied();
}

void fileProcessOutput::resize(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) {
    throw tamberlyne_io::exception_io_denied();
}

// The data comes from a pipe, so the only way back is reopen, which decodes again from the
// beginning.
void fileProcessOutput::seek(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) {
    throw tamberlyne_io::exception_io_object_not_seekable();
}

void streamCommentHeader(errorRef_t& error, streamComments fields) {
    std::lock_guard<std::mutex> hold(error.lock);
    // The first header counts even when it has no fields; afterwards only a header that differs
    // from the last one raises the counter.
    if (error.commentHeaders != 0 && fields == error.comments) return;
    error.comments = std::move(fields);
    ++error.commentHeaders;
}

namespace {

// The reader of one run's Ogg copy: each comment header into the state.
sideOutputReader commentReader(const errorRef& error) {
    // Shared ownership lets copies of the returned function feed the same parser, which has to
    // keep its state from one block to the next.
    std::shared_ptr<oggCommentReader> ogg;
    try {
        ogg = std::make_shared<oggCommentReader>();
    } catch (const std::runtime_error& e) {
        // The audio plays on; only the titles are missing.
        console_broadcast(e.what());
        // An empty reader is valid: the side thread then only drains the pipe.
        return {};
    }
    return [ogg, error](const char* bytes, std::size_t size) {
        for (streamComments& fields : ogg->feed(bytes, size))
            streamCommentHeader(*error, std::move(fields));
    };
}

} // namespace

// In streaming mode the returned file is the running child's output. In whole-file mode the call
// blocks until ffmpeg has exited and returns the opened result; error then receives nothing, as no
// reader threads exist.
tamberlyne_io::file_ptr decodeFile(const std::string& path, const decoderDesc_t& desc, uint32_t streamIndex,
                                   double t, bool inaccurateSeek, const errorRef& error,
                                   tamberlyne_io::abort_callback& abort, bool oggComments,
                                   const std::string& inputFormat) {
    const bool wholeFile = (desc.flags & decoderDesc_t::ffmpegWholeFileDecode) != 0;
    const std::string output = wholeFile ? cacheTempName("W64") : std::string();
    const std::string outputNative = nativeOf(output);
    const std::string input = inputArgument(path);
    std::vector<std::string> arguments =
        decodeArguments(input, desc, streamIndex, t, inaccurateSeek, outputNative, inputFormat);
    const std::vector<std::string> titles = wholeFile ? std::vector<std::string>{} : streamTitleArguments(input);
    // Inserted right after the program name, ahead of any input, and only after decodeArguments
    // has filled in its placeholders.
    arguments.insert(arguments.begin() + 1, titles.begin(), titles.end());
    const bool comments = oggComments && !wholeFile && error;
    if (comments) {
        const std::vector<std::string> copy = streamCommentArguments(streamIndex);
        // Placed behind the "-" that ends the first output, so ffmpeg takes these arguments as
        // belonging to a further output.
        arguments.insert(arguments.end(), copy.begin(), copy.end());
    }
    programLine line = placeProgram(std::move(arguments), getFFmpegFolder());
    console_broadcast(("Launching ffmpeg:\n" + consoleText(line.arguments)).c_str());

    if (!wholeFile) {
        std::function<void(const std::string&)> handler;
        // Without a shared state the handler stays empty, and reopen then starts no stderr reader.
        if (error)
            handler = [error](const std::string& text) {
                decoderErrorLine(*error, text);
                streamTitleLine(*error, text);
            };
        std::function<sideOutputReader()> side;
        // The lambda holds its own reference to the state, so the state outlives the caller's for
        // as long as the file object may restart the child.
        if (comments) side = [error] { return commentReader(error); };
        tamberlyne_io::file_ptr out =
            new service_impl_t<fileProcessOutput>(std::move(line), std::move(handler), std::move(side));
        // Starting here lets a missing program fail in this call instead of at the first read.
        out->reopen(abort);
        return out;
    }

    KV::workerProcess process(programSpec(line), false);
    try {
        withAbort(abort, [&] {
            startProcess(process);
            process.waitForExit();
        });
        process.close();
    } catch (...) {
        // The child is stopped before its partial output is removed, so it cannot go on writing.
        // Removal uses a dummy abort because the caller's may be what ended the run, and its own
        // failure is swallowed so that the original exception is the one rethrown.
        process.terminate();
        process.close();
        tamberlyne_io::abort_callback_dummy quiet;
        try {
            tamberlyne_io::filesystem::g_remove_timed(output.c_str(), 1.0, quiet);
        } catch (const std::exception&) {
        }
        throw;
    }
    tamberlyne_io::file_ptr out;
    try {
        out = tamberlyne_io::filesystem::g_open_read(output.c_str(), abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        // An abort keeps its type; any other failure to open means ffmpeg left no usable output
        // and gets the plain message below.
        throw;
    } catch (const std::exception&) {
        throw std::runtime_error("Unexpected decoding failure, no output file was created");
    }
    // The open file stays readable; its name goes at once, so the data goes
    // when the stream is closed.
    ::unlink(outputNative.c_str());
    return out;
}

} // namespace ffmpeg_decoder
