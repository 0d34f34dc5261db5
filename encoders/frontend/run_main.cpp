// The program entry, the main body and the job loop.
#include "encoders/frontend/run_main.h"

#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/frontend/library_modules.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/metadata/metadata_files.h"
#include "encoders/sources/composite_source.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <utf8.h>

std::atomic<bool> interruptRequested{false};
std::atomic<int> interruptSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

namespace {

void consoleCtrlHandler(int signal) {
    interruptSignal.store(signal);
    interruptRequested.store(true);
}

// Installs the interrupt handler for the job section and puts the previous
// handling back when the section ends.
class InterruptHandlers {
public:
    InterruptHandlers() {
        struct sigaction action {};
        action.sa_handler = consoleCtrlHandler;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~InterruptHandlers() {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)];
};

void prepareProcess() {
    // A write to a closed pipe must fail with EPIPE and reach the caller as an
    // error instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_CTYPE, "");
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Cue sheets and concatenation can keep many inputs open at once.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 2048) {
        limit.rlim_cur = std::min<rlim_t>(2048, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Ends the run's own use of the console: the title and the log streams.
struct RunGuard {
    ~RunGuard() {
        restoreConsoleTitle();
        InputSourceFactory::instance().reset();
        Log::instance().reset();
    }
};

std::string displayName(const std::string& outputName) {
    if (outputName == "-") return "<stdout>";
    auto slash = outputName.find_last_of("/\\");
    return slash == std::string::npos ? outputName : outputName.substr(slash + 1);
}

// An output that is also an input would be truncated before it is read, and
// two jobs writing one file would lose the first one's output: both are
// refused before anything is written.
void refuseSharedOutputs(const std::vector<InputEntry>& entries, const std::vector<Job>& jobs) {
    std::set<std::string> outputs;
    for (const auto& job : jobs) {
        if (job.output_name == "-") continue;
        std::error_code ignored;
        std::string key = std::filesystem::weakly_canonical(job.output_name, ignored).string();
        bool clash = !outputs.insert(key.empty() ? job.output_name : key).second;
        for (const auto& entry : entries)
            clash = clash ||
                    (entry.name != "-" && std::filesystem::equivalent(entry.name, job.output_name, ignored));
        if (clash) throw std::runtime_error(job.output_name + ": output file is used more than once");
    }
}

int runJobs(int argc, char** argv, Options& opts, const ProgramProfile& profile) {
    if (opts.tmpdir) setenv("TMPDIR", opts.tmpdir, 1);
    std::vector<std::string> inputs(argv, argv + argc);
    if (opts.sort_args) std::sort(inputs.begin(), inputs.end()); // byte order, as strcmp compares
    InputSourceFactory::instance().configure(opts, profile.readers, profile.exactScriptExtension);
    InterruptHandlers handlers;
    std::vector<InputEntry> entries;
    for (const auto& name : inputs)
        expandInput(name, opts, profile, entries);
    std::vector<Job> jobs;
    if (opts.concat) {
        auto composite = std::make_shared<CompositeSource>();
        for (const auto& entry : entries)
            composite->addSourceWithTitle(entry.source, "");
        jobs.push_back(Job{trimSource(composite, opts), makeOutputFileName(inputs.front(), opts)});
    } else {
        for (const auto& entry : entries)
            jobs.push_back(Job{trimSource(entry.source, opts),
                               makeOutputFileName(entry.name, opts, entry.from_template)});
    }
    if (!opts.isPeak() && !opts.isPlay()) refuseSharedOutputs(entries, jobs);
    if (opts.isPlay()) {
        if (!profile.playJobs) throw std::runtime_error("--play is not available in this build");
        profile.playJobs(jobs, opts);
    } else {
        for (const auto& job : jobs) {
            if (interruptRequested) break;
            logMessage("\n%s\n", displayName(job.output_name).c_str());
            std::error_code ignored;
            if (job.output_name != "-" && std::filesystem::exists(job.output_name, ignored))
                logMessage("WARNING: %s: the existing file is replaced\n", job.output_name.c_str());
            job.source->seekTo(0);
            runJob(job, job.output_name, opts, profile);
        }
    }
    return interruptRequested ? 128 + interruptSignal.load() : 0;
}

} // namespace

void runJob(const Job& job, const std::string& output_name, Options& opts, const ProgramProfile& profile) {
    const JobRunner& runner = (opts.isLPCM() || opts.isPeak()) ? profile.pcmJob : profile.encodeJob;
    if (!runner) throw std::runtime_error("this output is not available in this build");
    Chain chain{job.source};
    if (profile.alacChain)
        buildFilterChainALAC(chain, opts, opts.normalize);
    else
        buildFilterChain(chain, opts, opts.normalize);
    runner(chain, output_name, opts);
}

int runMain(int argc, char** argv, const ProgramProfile& profile) {
    interruptRequested = false;
    interruptSignal = 0;
    Options opts;
    prepareProcess();
    setProgramName(profile.commandLine.name);
    if (!parseOptions(opts, argc, argv, profile.commandLine)) return 1;

    RunGuard guard;
    saveConsoleTitle();
    if (opts.verbosity != 0) Log::instance().enableStderr();
    if (opts.log_path) Log::instance().enableFile(opts.log_path);
    try {
        if (opts.nice) setpriority(PRIO_PROCESS, 0, 19);
        opts.banner =
            profile.banner ? profile.banner() : std::string(profile.commandLine.name) + " " + getVersion();
        if (!opts.formats) logMessage("%s\n", opts.banner.c_str());
        // --check answers alone, also beside --formats.
        if (opts.check) {
            printLibraryReport();
        } else if (opts.formats) {
            if (!profile.printFormats) throw std::runtime_error("--formats is not available in this build");
            profile.printFormats();
        }
        if (opts.check || opts.formats) return 0;
        loadMetadataFiles(opts);
        return runJobs(argc, argv, opts, profile);
    } catch (const std::exception& e) {
        Log::instance().logMessage("ERROR: %s\n", e.what());
        return 2;
    }
}

int wideEntry(int argc, char** argv, const ProgramProfile& profile) {
    // Arguments reach the program as bytes; everything inside takes them as
    // UTF-8, so malformed ones are refused before any switch is read. File
    // names are bytes on this system, though: one that names a file or folder
    // that is there is opened as given.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (utf8::is_valid(arg.begin(), arg.end())) continue;
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::path(std::string(arg)), ignored)) continue;
        std::string shown;
        for (unsigned char c : arg)
            shown += c < 0x80 ? std::string(1, char(c)) : formatString("\\x%02X", c);
        consolePrintf(stderr, "ERROR: argument %d is not valid UTF-8 and names no file: %s\n", i,
                      shown.c_str());
        return 1;
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    return runMain(argc, args.data(), profile);
}
