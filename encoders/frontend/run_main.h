// The program entry and main body shared by vaxe64 and ulmecor64: switches,
// console log, input expansion, the job list and the job loop with its
// interruption and exit statuses. Everything runs on the main thread; the
// signal handlers only set interruptRequested.
#pragma once

#include "encoders/frontend/options.h"
#include "encoders/sources/source.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IInputStream;

// Set by SIGINT, SIGTERM and SIGHUP once the job loop runs; every sample loop
// tests it before each chunk and then ends as if its input had ended, so the
// output is finished. No job starts after it is set.
extern std::atomic<bool> interruptRequested;
// The signal that set interruptRequested.
extern std::atomic<int> interruptSignal;

struct InputEntry {
    std::string name; // what the output name is derived from
    std::shared_ptr<ISeekableSource> source;
    // The name came from the file-name template: a relative path whose
    // folders the output keeps, below the output folder.
    bool from_template = false;
};

struct Job {
    std::shared_ptr<ISeekableSource> source;
    std::string output_name; // "-" is standard output
};

// The stages of one job; the first is the job's source, the last is what the
// output reads.
using Chain = std::vector<std::shared_ptr<ISource>>;
using JobRunner = std::function<void(Chain& chain, const std::string& output_name, Options& opts)>;
// A reader tries to take the stream (positioned at 0) and throws when the
// input is not its format.
using ReaderFactory = std::function<std::shared_ptr<ISeekableSource>(
    const std::shared_ptr<IInputStream>& stream, const std::string& path)>;

// What makes one program out of the shared front end.
struct ProgramProfile {
    CommandLine commandLine;
    // The banner text; empty gives "<name> <version>".
    std::function<std::string()> banner;
    JobRunner encodeJob; // 'aac ', 'aach', 'alac'
    JobRunner pcmJob;    // 'lpcm', 'peak'
    std::function<void(std::vector<Job>& jobs, Options& opts)> playJobs;
    std::vector<ReaderFactory> readers; // tried in this order after the CAF reader
    std::function<void()> printFormats; // --formats
    bool exactScriptExtension = false;  // only ".avs" names a script, not ".AVS"
    bool alacChain = false;             // the ALAC program's chain (buildFilterChainALAC)
};

// main's body: checks that every argument is UTF-8 (else prints utfcpp's text
// and returns 1), then runs runMain.
int wideEntry(int argc, char** argv, const ProgramProfile& profile);

// Returns 0 on success, 1 when the switches were refused, 2 after an error
// (printed as "ERROR: <text>"), or 128 plus the signal number when a signal
// cut the run short.
int runMain(int argc, char** argv, const ProgramProfile& profile);

// Builds the job's chain and hands it to the runner of the job kind; errors
// propagate as exceptions.
void runJob(const Job& job, const std::string& output_name, Options& opts, const ProgramProfile& profile);

// Opens one input name as entries: the readers of the profile are tried in
// order; "Not available input file format" when none takes it.
void expandInput(const std::string& name, const Options& opts, const ProgramProfile& profile,
                 std::vector<InputEntry>& entries);

// The output name of an entry: -o when given, else the entry's file name with
// the extension of the output format, in the -d folder (or "."). "-" gives
// "stdin" plus the extension; a name that would be the input itself gets "_"
// before its extension. Peak and play jobs get the empty extension: their
// name is only a label.
std::string makeOutputFileName(const std::string& inputName, const Options& opts, bool fromTemplate = false);
// ".caf", ".m4a", ".aac", ".wav" or "" for the job kind and container switches.
std::string outputExtension(const Options& opts);
// Replaces the text from the last '.' that no blank or '/' or '\\' follows, or
// appends extension when there is none.
std::string replaceExtension(const std::string& path, const std::string& extension);
