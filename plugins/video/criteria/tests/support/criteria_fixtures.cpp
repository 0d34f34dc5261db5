// Test helpers of the criteria tests.
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tests/support/video_test_env.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

// Run hands this environment to its child processes, so ffmpeg and ffprobe see the same variables
// as the test. posix_spawnp takes the environment as an argument, and POSIX leaves the declaration
// of environ to the program.
extern char** environ;

namespace criteria_test {

// Values stay text, as the criteria parse them on reading. The streams keep their order, on which
// values that read the first stream of a type depend. An empty property list still adds a stream,
// one without a media type.
cr::MediaPtr MakeMedia(const Props& own, const std::vector<Props>& streams) {
    auto media = std::make_shared<sa::Media>();
    for (const auto& [key, text] : own)
        media->props.Set(key, text);
    for (const auto& stream : streams) {
        ctx::MutableImpl bag;
        for (const auto& [key, text] : stream)
            bag.Set(key, text);
        media->streams.push_back(std::move(bag));
    }
    return media;
}

cr::CriteriaPtr Make(const std::string& json) {
    return cr::MakeCriteria(util::json::read(json));
}

std::string Text(const cr::Criteria& criteria) {
    return util::json::write(util::json::Value(criteria.ToJson()));
}

namespace {

// Runs a program with an argument vector; its standard output, or none when
// it fails.
std::optional<std::string> Run(const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe. Its standard error is left alone, so
    // messages of the tools appear in the test's output.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // The pointers refer to the caller's strings, which must outlive the spawn. The cast is there
    // because the call's signature wants char*.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector must end with a null pointer, as the child finds its length by it.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number, zero meaning success.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its write end before reading. The pipe reports its end when no
    // writer is left, so with this end open the loop below would wait for ever.
    close(pipe_fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // The output is read to its end before waitpid. In the other order a child that fills the
        // pipe would block on writing while the parent waits for it to exit.
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, std::size_t(n));
    }
    close(pipe_fds[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal or with a non-zero code gives none. A child that succeeds silently
    // gives an empty string, which MakeMediaFile counts as success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// ffprobe writes some numbers as JSON strings, such as the duration, and others as integers, such
// as the width; both become text here. A missing key or another JSON type gives an empty string,
// which ProbeMedia treats as absent for its optional keys.
std::string Field(const util::json::Object& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->second.is_string()) return it->second.get_str();
    if (it->second.is_integer()) return std::to_string(it->second.get_int64());
    return {};
}

} // namespace

bool MakeMediaFile(const std::string& path, const std::vector<std::string>& arguments) {
    // With -nostdin ffmpeg does not read the terminal of the test run. The path goes last, because
    // ffmpeg applies output options to the file that follows them.
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-y", "-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(path);
    return Run(all).has_value();
}

cr::MediaPtr ProbeMedia(const std::string& path) {
    const auto out = Run({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    // Reached when ffprobe cannot be started as well as when it refuses the file.
    if (!out) throw std::runtime_error("ffprobe failed on " + path);
    const auto doc = util::json::read(*out);
    auto media = std::make_shared<sa::Media>();
    const auto& format = doc.get_obj().at("format").get_obj();
    // These container keys are set even when ffprobe gives nothing, and then hold an empty text.
    // The bitrates and the optional stream keys are left out instead.
    media->props.Set("duration", Field(format, "duration"));
    media->props.Set("size", Field(format, "size"));
    media->props.Set("url", "file://" + path);
    media->props.Set("format_name", Field(format, "format_name"));
    media->props.Set("streams_count", Field(format, "nb_streams"));
    if (const auto rate = Field(format, "bit_rate"); !rate.empty()) media->props.Set("bitrate", rate);
    for (const auto& s : doc.get_obj().at("streams").get_array()) {
        const auto& stream = s.get_obj();
        ctx::MutableImpl bag;
        bag.Set("media_type", Field(stream, "codec_type"));
        bag.Set("codec", Field(stream, "codec_name"));
        bag.Set("codec_name", Field(stream, "codec_name"));
        for (const char* key : {"width", "height", "channels", "sample_rate", "duration"})
            if (const auto text = Field(stream, key); !text.empty()) bag.Set(key, text);
        if (const auto rate = Field(stream, "bit_rate"); !rate.empty()) bag.Set("bitrate", rate);
        // The name becomes the number of the linked libavutil. A name it does not know gives
        // AV_PIX_FMT_NONE, so "-1" is stored.
        if (const auto pix = Field(stream, "pix_fmt"); !pix.empty())
            bag.Set("pix_fmt", std::to_string(int(av_get_pix_fmt(pix.c_str()))));
        if (const auto rate = Field(stream, "r_frame_rate");
            !rate.empty() && Field(stream, "codec_type") == "video") {
            // The rate is a fraction: "50/1" gives "50" and "30000/1001" gives "29.97002997".
            // Without a slash the whole text is the numerator. A zero denominator, as in "0/0",
            // leaves the key out.
            const auto slash = rate.find('/');
            const double num = std::stod(rate.substr(0, slash));
            const double den = slash == std::string::npos ? 1.0 : std::stod(rate.substr(slash + 1));
            if (den != 0) {
                // Whole rates as integers, so that numeric criteria read them.
                char text[32];
                std::snprintf(text, sizeof text, "%.10g", num / den);
                bag.Set("framerate", text);
            }
        }
        media->streams.push_back(std::move(bag));
    }
    return media;
}

void StartRepositories() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The core has to exist before the stages run, and these go in ascending order. If one
        // throws, call_once does not count the call as done and the next one tries again.
        video_test::core();
        for (uint32_t stage : {0u, 10u, 20u, 30u}) video_test::run_stage(stage);
    });
}

} // namespace criteria_test
