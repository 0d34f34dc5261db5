// The command line of the encoders: the options record, the switch tables and
// the parser with its fixed messages.
#pragma once

#include <cstdint>
#include <getopt.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Job kinds.
inline constexpr uint32_t kJobAAC = fourcc('a', 'a', 'c', ' ');
inline constexpr uint32_t kJobHE = fourcc('a', 'a', 'c', 'h');
inline constexpr uint32_t kJobALAC = fourcc('a', 'l', 'a', 'c');
inline constexpr uint32_t kJobLPCM = fourcc('l', 'p', 'c', 'm');
inline constexpr uint32_t kJobPeak = fourcc('p', 'e', 'a', 'k');
inline constexpr uint32_t kJobPlay = fourcc('p', 'l', 'a', 'y');

struct DrcParameters {
    double threshold = 0; // dBFS, below 0
    double ratio = 0;     // above 1
    double knee_width = 0;
    double attack = 0;                 // ms
    double release = 0;                // ms
    const char* output_path = nullptr; // text after a fifth ':', or none
};

// One per run, owned by the main body. Text fields point into the argument
// strings, which live for the whole run; none means not given.
struct Options {
    int32_t rate_control = -1; // 0 CBR, 1 ABR, 2 CVBR, 3 TVBR
    int32_t quality = -1;
    int32_t rate = -1; // -1 keep, 0 auto, else Hz
    int32_t verbosity = 1;
    uint32_t lowpass = 0;
    int32_t native_resampler_quality = -1;
    int32_t chanmask = -1;
    uint32_t num_priming = 2112;
    uint32_t bits_per_sample = 0;
    uint32_t raw_channels = 2;
    uint32_t raw_rate = 44100;
    uint32_t artwork_size = 0;
    uint32_t native_resampler_complexity = 0;
    uint32_t text_codepage = 0;
    uint32_t gapless_mode = 0;
    const char* output_filename = nullptr;
    const char* output_dir = nullptr;
    const char* raw_format = "S16LE";
    const char* fname_format = "${tracknumber}${title& }${title}";
    const char* chapter_path = nullptr;
    const char* log_path = nullptr;
    const char* matrix_preset = nullptr;
    const char* matrix_file = nullptr;
    const char* tmpdir = nullptr;
    const char* start = nullptr;
    const char* end = nullptr;
    const char* delay = nullptr;
    bool raw = false;
    bool adts = false;
    bool caf = false;
    bool stat = false;
    bool nice = false;
    bool ignorelength = false;
    bool no_optimize = false;
    bool native_resampler = false;
    bool check = false;
    bool normalize = false;
    bool formats = false;
    bool fast = false;
    bool threading = false;
    bool concat = false;
    bool no_matrix_normalize = false;
    bool no_dither = false;
    bool fname_from_tag = false;
    bool sort_args = false;
    bool no_smart_padding = false;
    bool limiter = false;
    bool copy_artwork = false;
    double rate_value = -1.0;
    double gain = 0.0;
    uint32_t job_kind = 0;
    std::vector<DrcParameters> drc;
    std::map<uint32_t, std::string> tags;
    std::map<uint32_t, std::string> tag_files;
    std::map<std::string, std::string> long_tags;
    std::vector<std::pair<std::string, double>> chapter_entries;
    std::vector<std::string> artwork_paths;
    std::vector<std::string> artwork_images;
    std::string banner;
    std::vector<uint32_t> chanmap;
    std::vector<uint32_t> cue_tracks;
    std::vector<std::string> exec_command;

    bool isAAC() const { return job_kind == kJobAAC || job_kind == kJobHE; }
    bool isHE() const { return job_kind == kJobHE; }
    bool isALAC() const { return job_kind == kJobALAC; }
    bool isLPCM() const { return job_kind == kJobLPCM; }
    bool isPeak() const { return job_kind == kJobPeak; }
    bool isPlay() const { return job_kind == kJobPlay; }
    bool isMP4() const { return !caf && ((isAAC() && !adts) || isALAC()); }
};

// The switches of one program: getopt_long's short string and long table
// (the val of each long switch is its identifier) and the usage text that
// follows the "Usage:" line.
struct SwitchTable {
    const char* shortOptions;
    std::vector<option> longOptions; // ends with an all-zero entry
    const char* usage;
};

// What the parser needs to know of the program it runs in.
struct CommandLine {
    const char* name;        // "vaxe"
    uint32_t defaultJobKind; // when no switch chose one
    const SwitchTable* switches;
};

const SwitchTable& vaxeSwitchTable();
const CommandLine& vaxeCommandLine();
// ulmecor64: no AAC switches, --fast added; ALAC when no mode switch is given.
const SwitchTable& alacSwitchTable();
const CommandLine& alacCommandLine();

// "3.04": both programs show the same version.
const char* getVersion();

// Fills opts from the UTF-8 arguments (argv[0] is the program name). On
// success argc and argv describe only the input names. On failure one message
// was printed (the parser's, getopt_long's, or the usage text) and opts is
// not to be used. Not reentrant: getopt_long keeps global state.
bool parseOptions(Options& opts, int& argc, char**& argv, const CommandLine& program = vaxeCommandLine());

// "<name> <version>\n<usage>" on standard output.
void printUsage(const CommandLine& program = vaxeCommandLine());
// The text, unchanged and followed by a line break, on standard error.
void printOptionError(const char* text);

// Reads "n[-n][,n[-n]]*" with numbers in lo..hi; on success replaces list.
bool parseIntegerRanges(const char* text, std::vector<uint32_t>& list, uint32_t lo, uint32_t hi);
