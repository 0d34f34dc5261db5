// The option parser: the --exec split, the switch scan and the final checks.
#include "encoders/frontend/options.h"

#include "encoders/frontend/log.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8.h>

// The usage text after its "Usage:" line.
extern const char kVaxeUsage[];
std::string alacUsage();

namespace {

// The sign is kept as the single byte 0xA9, not its two-byte UTF-8 form, because a fourcc has room
// for four one-byte characters. parseTag puts the same byte in front of short keys, so both routes
// build equal codes.
constexpr char kCopyright = '\xA9';

// Identifiers of the long switches that have no short letter.
enum : uint32_t {
    // Every identifier shares one number space with the short letters, since applySwitch receives
    // both through the same argument. A new one must differ from all the others, from '?' and ':'
    // (getopt_long's error results) and from -1, which ends the scan.
    kHE = kJobHE,
    kPlay = kJobPlay,
    kPeak = kJobPeak,
    kADTS = fourcc('A', 'D', 'T', 'S'),
    kCAF = fourcc('c', 'a', 'f', 'f'),
    kNoSmartPadding = fourcc('n', 's', 'p', 'd'),
    kNoDelay = fourcc('n', 'd', 'l', 'y'),
    kNumPriming = fourcc('e', 'n', 'c', 'd'),
    kGaplessMode = fourcc('g', 'a', 'p', 'm'),
    kNoOptimize = fourcc('n', 'o', 'o', 'p'),
    kConcat = fourcc('c', 'a', 't', ' '),
    kFnameFromTag = fourcc('f', 'f', 't', 'g'),
    kFnameFormat = fourcc('n', 'f', 'm', 't'),
    kLog = fourcc('l', 'o', 'g', ' '),
    kNativeResampler = fourcc('n', 's', 'r', 'c'),
    kLowpass = fourcc('l', 'p', 'f', ' '),
    kNoDither = fourcc('n', 'd', 'i', 't'),
    kGain = fourcc('g', 'a', 'i', 'n'),
    kDrc = fourcc('d', 'r', 'c', ' '),
    kLimiter = fourcc('l', 'i', 'm', 't'),
    kMatrixPreset = fourcc('m', 'i', 'x', 'p'),
    kMatrixFile = fourcc('m', 'i', 'x', 'm'),
    kNoMatrixNormalize = fourcc('n', 'm', 'x', 'n'),
    kChanmap = fourcc('c', 'm', 'a', 'p'),
    kChanmask = fourcc('m', 'a', 's', 'k'),
    kThreading = fourcc('t', 'h', 'r', 'd'),
    kStart = fourcc('f', 'r', 'o', 'm'),
    kEnd = fourcc('e', 'n', 'd', ' '),
    kDelay = fourcc('d', 'l', 'a', 'y'),
    kCueTracks = fourcc('c', 't', 'r', 'k'),
    kRawChannels = fourcc('R', 'c', 'h', 'n'),
    kRawRate = fourcc('R', 'r', 'a', 't'),
    kRawFormat = fourcc('R', 'f', 'm', 't'),
    kTextCodepage = fourcc('t', 'x', 'c', 'p'),
    kSortArgs = fourcc('s', 'o', 'a', 'r'),
    // The tag identifiers are more than labels: applySwitch stores values under them in opts.tags,
    // and parseTag builds the same codes from typed keys. Changing one of these codes therefore
    // changes which tag is set.
    kTitle = fourcc(kCopyright, 'n', 'a', 'm'),
    kArtist = fourcc(kCopyright, 'A', 'R', 'T'),
    kBand = fourcc('a', 'A', 'R', 'T'),
    kAlbum = fourcc(kCopyright, 'a', 'l', 'b'),
    kGrouping = fourcc(kCopyright, 'g', 'r', 'p'),
    kComposer = fourcc(kCopyright, 'w', 'r', 't'),
    kComment = fourcc(kCopyright, 'c', 'm', 't'),
    kGenre = fourcc(kCopyright, 'g', 'e', 'n'),
    kDate = fourcc(kCopyright, 'd', 'a', 'y'),
    kTrack = fourcc('t', 'r', 'k', 'n'),
    kDisk = fourcc('d', 'i', 's', 'k'),
    kCompilation = fourcc('c', 'p', 'i', 'l'),
    kLyrics = fourcc(kCopyright, 'l', 'y', 'r'),
    kArtwork = fourcc('c', 'o', 'v', 'r'),
    kArtworkSize = fourcc('a', 't', 's', 'z'),
    kCopyArtwork = fourcc('c', 'p', 'a', 't'),
    kChapter = fourcc('c', 'h', 'a', 'p'),
    kTag = fourcc('t', 'a', 'g', ' '),
    kTagFromFile = fourcc('t', 'a', 'g', 'f'),
    kLongTag = fourcc('l', 't', 'a', 'g'),
    kCheck = fourcc('c', 'h', 'c', 'k'),
    kFormats = fourcc('f', 'm', 't', 's'),
    kVerbose = fourcc('v', 'e', 'r', 'b'),
    kTmpdir = fourcc('t', 'm', 'p', 'd'),
    kFast = fourcc('f', 'a', 's', 't'),
};

// The null flag pointer makes getopt_long return the identifier itself instead of storing it. The
// field is an int, so a code with its top bit set turns negative here; parseOptions casts the
// result back to uint32_t before the switch statement sees it.
option entry(const char* name, int hasArg, uint32_t id) {
    return option{name, hasArg, nullptr, int(id)};
}

// getopt_long also accepts any unambiguous beginning of a name, so --num stands for --num-priming.
// A new name that shares a beginning with an old one can make such short forms ambiguous. The
// entry of zeros at the end is required, as getopt_long finds the end of the table by it. -o and
// -d have no long name and exist only in the short-option string.
std::vector<option> vaxeLongOptions() {
    return {
        entry("abr", required_argument, 'a'),
        entry("tvbr", required_argument, 'V'),
        entry("cvbr", required_argument, 'v'),
        entry("cbr", required_argument, 'c'),
        entry("he", no_argument, kHE),
        entry("alac", no_argument, 'A'),
        entry("decode", no_argument, 'D'),
        entry("play", no_argument, kPlay),
        entry("peak", no_argument, kPeak),
        entry("quality", required_argument, 'q'),
        entry("adts", no_argument, kADTS),
        entry("caf", no_argument, kCAF),
        entry("no-smart-padding", no_argument, kNoSmartPadding),
        entry("no-delay", no_argument, kNoDelay),
        entry("num-priming", required_argument, kNumPriming),
        entry("gapless-mode", required_argument, kGaplessMode),
        entry("no-optimize", no_argument, kNoOptimize),
        entry("concat", no_argument, kConcat),
        entry("fname-from-tag", no_argument, kFnameFromTag),
        entry("fname-format", required_argument, kFnameFormat),
        entry("stat", no_argument, 'S'),
        entry("log", required_argument, kLog),
        entry("rate", required_argument, 'r'),
        entry("native-resampler", optional_argument, kNativeResampler),
        entry("lowpass", required_argument, kLowpass),
        entry("bits-per-sample", required_argument, 'b'),
        entry("no-dither", no_argument, kNoDither),
        entry("gain", required_argument, kGain),
        entry("normalize", no_argument, 'N'),
        entry("drc", required_argument, kDrc),
        entry("limiter", no_argument, kLimiter),
        entry("matrix-preset", required_argument, kMatrixPreset),
        entry("matrix-file", required_argument, kMatrixFile),
        entry("no-matrix-normalize", no_argument, kNoMatrixNormalize),
        entry("chanmap", required_argument, kChanmap),
        entry("chanmask", required_argument, kChanmask),
        entry("threading", no_argument, kThreading),
        entry("start", required_argument, kStart),
        entry("end", required_argument, kEnd),
        entry("delay", required_argument, kDelay),
        entry("cue-tracks", required_argument, kCueTracks),
        entry("raw", no_argument, 'R'),
        entry("raw-channels", required_argument, kRawChannels),
        entry("raw-rate", required_argument, kRawRate),
        entry("raw-format", required_argument, kRawFormat),
        entry("ignorelength", no_argument, 'i'),
        entry("text-codepage", required_argument, kTextCodepage),
        entry("sort-args", no_argument, kSortArgs),
        entry("title", required_argument, kTitle),
        entry("artist", required_argument, kArtist),
        entry("band", required_argument, kBand),
        entry("album", required_argument, kAlbum),
        entry("grouping", required_argument, kGrouping),
        entry("composer", required_argument, kComposer),
        entry("comment", required_argument, kComment),
        entry("genre", required_argument, kGenre),
        entry("date", required_argument, kDate),
        entry("track", required_argument, kTrack),
        entry("disk", required_argument, kDisk),
        entry("compilation", optional_argument, kCompilation),
        entry("lyrics", required_argument, kLyrics),
        entry("artwork", required_argument, kArtwork),
        entry("artwork-size", required_argument, kArtworkSize),
        entry("copy-artwork", no_argument, kCopyArtwork),
        entry("chapter", required_argument, kChapter),
        entry("tag", required_argument, kTag),
        entry("tag-from-file", required_argument, kTagFromFile),
        entry("long-tag", required_argument, kLongTag),
        entry("help", no_argument, 'h'),
        entry("check", no_argument, kCheck),
        entry("formats", no_argument, kFormats),
        entry("silent", no_argument, 's'),
        entry("verbose", no_argument, kVerbose),
        entry("nice", no_argument, 'n'),
        entry("tmpdir", required_argument, kTmpdir),
        option{nullptr, 0, nullptr, 0},
    };
}

// Number readers with sscanf's rules: leading blanks skipped, the longest
// valid prefix taken, the rest ignored.
bool readUnsigned(const char* text, uint32_t& value) {
    // Because the rest of the text is ignored, "48000Hz" reads as 48000 and "48k" as 48. Text with
    // no leading number, such as "abc", fails and leaves value as it was.
    return std::sscanf(text, "%u", &value) == 1;
}
bool readDouble(const char* text, double& value) {
    return std::sscanf(text, "%lf", &value) == 1;
}

// Returns false so that a check can print its message and refuse in one return statement;
// parseOptions passes that false on to its caller.
bool fail(const char* message) {
    printOptionError(message);
    return false;
}

// The argument is optional, and getopt_long hands one over only when it is attached, as in
// --native-resampler=2; otherwise arg is null and just the flag is set. The parts between commas
// may come in either order, since each is told apart by its form.
bool parseNativeResampler(Options& opts, const char* arg) {
    opts.native_resampler = true;
    if (!arg) return true;
    std::string copy = arg;
    // The splitter takes a pointer to writable text, so it works on a copy and argv keeps its
    // contents.
    char* cursor = copy.data();
    while (char* token = strsep_compat(&cursor, ",")) {
        uint32_t n;
        // The number test comes first, so a four-character part that starts with a digit is taken
        // as the quality. Only a part that is not a number and has exactly four characters becomes
        // the complexity code.
        if (readUnsigned(token, n))
            opts.native_resampler_quality = int32_t(n);
        else if (std::strlen(token) == 4)
            opts.native_resampler_complexity = fourcc(token[0], token[1], token[2], token[3]);
        else
            return fail("Invalid arg for --native-resampler.");
    }
    return true;
}

// Numbers are appended, so several --chanmap switches build one list, yet the check runs at the
// end of each switch. Starting from an empty list, "2,1" passes and a following "4,3" passes too,
// with four entries by then; "4,3" given first is refused because 4 exceeds the two entries
// present.
bool parseChanmap(Options& opts, const char* arg) {
    std::string copy = arg;
    char* cursor = copy.data();
    while (char* token = strsep_compat(&cursor, ",")) {
        uint32_t n;
        if (!readUnsigned(token, n)) return fail("Invalid arg for --chanmap.");
        opts.chanmap.push_back(n);
    }
    // Checked over the whole list, earlier --chanmap switches included.
    auto [lo, hi] = std::minmax_element(opts.chanmap.begin(), opts.chanmap.end());
    // Channel numbers count from 1 and may not exceed the length of the list: "1,3" fails, since 3
    // is above 2. Only the smallest and largest are looked at, so a repeated channel such as "1,1"
    // is accepted.
    if (*lo < 1 || *hi > opts.chanmap.size()) return fail("Invalid arg for --chanmap.");
    return true;
}

// Takes "threshold:ratio:knee:attack:release" with an optional ":path" behind it. Each --drc adds
// one more entry to opts.drc, in command-line order, and nothing is added unless all the checks
// pass.
bool parseDrc(Options& opts, const char* arg) {
    DrcParameters p;
    if (std::sscanf(arg, "%lf:%lf:%lf:%lf:%lf", &p.threshold, &p.ratio, &p.knee_width, &p.attack,
                    &p.release) != 5)
        return fail("--drc requires 5 parameters.");
    if (p.threshold >= 0) return fail("DRC threshold cannot be positive.");
    if (p.ratio <= 1) return fail("DRC ratio has to be greater than 1.0");
    if (p.knee_width < 0) return fail("DRC knee width cannot be negative.");
    if (p.attack < 0) return fail("DRC attack time cannot be negative.");
    if (p.release < 0) return fail("DRC release time cannot be negative.");
    const char* at = arg;
    // Steps past five colons to reach the path. For "-20:4:6:5:50:out.wav" the pointer ends at
    // "out.wav"; for "-20:4:6:5:50" the fifth search finds nothing and leaves it null, which
    // stands for no path. Colons inside the path itself are kept, as the search stops after the
    // fifth.
    for (int colons = 0; colons < 5 && at; ++colons) {
        at = std::strchr(at, ':');
        if (at) ++at;
    }
    p.output_path = at;
    opts.drc.push_back(p);
    return true;
}

// --tag and --tag-from-file: "<fcc>:<value>"; a three-character key gets ©
// put in front.
bool parseTag(Options& opts, const char* arg, bool fromFile) {
    // Only the first colon separates, so the value may contain more of them.
    const char* colon = std::strchr(arg, ':');
    if (!colon) return fail("Invalid --tag option arg.");
    std::string key(arg, colon);
    std::vector<uint32_t> points;
    try {
        // The key is measured in characters, not bytes: "©nam" typed in UTF-8 is five bytes but
        // four code points. Malformed UTF-8 makes the library throw, which is turned into an
        // ordinary refusal.
        utf8::utf8to32(key.begin(), key.end(), std::back_inserter(points));
    } catch (const utf8::exception&) {
        return fail("Invalid --tag option arg.");
    }
    if (points.size() != 3 && points.size() != 4) return fail("Invalid --tag option arg.");
    // Only © and printable ASCII pass, so every code point fits into one byte and the char casts
    // below lose nothing.
    for (uint32_t c : points)
        if (c != 0xA9 && (c < 0x20 || c > 0x7E)) return fail("Invalid fourcc for --tag.");
    // "nam:Song" becomes the code of "©nam", which equals kTitle, so it sets the same entry as
    // --title Song.
    if (points.size() == 3) points.insert(points.begin(), 0xA9);
    uint32_t code = fourcc(char(points[0]), char(points[1]), char(points[2]), char(points[3]));
    const char* value = colon + 1;
    // Artwork is collected in a list of paths, whether it came from --tag or --tag-from-file, so
    // several pictures can be given. For other codes a later value replaces an earlier one with
    // the same key.
    if (code == kArtwork)
        opts.artwork_paths.push_back(value);
    else if (fromFile)
        opts.tag_files[code] = value;
    else
        opts.tags[code] = value;
    return true;
}

// Lists the switches whose argument is stored unchanged as the tag's value. --compilation,
// --lyrics and --artwork are left out because applySwitch treats them in cases of their own. A new
// plain tag switch has to be added here, or applySwitch refuses it without a message.
bool isTagSwitch(uint32_t id) {
    switch (id) {
    case kTitle:
    case kArtist:
    case kBand:
    case kAlbum:
    case kGrouping:
    case kComposer:
    case kComment:
    case kGenre:
    case kDate:
    case kTrack:
    case kDisk:
        return true;
    default:
        return false;
    }
}

// True for a redirection such as "> out.m4a", false for a pipe or a terminal. If fstat fails, for
// instance because standard output is closed, the answer is false as well.
bool standardOutputIsFile() {
    struct stat st;
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

// Acts on one recognised switch; false after a printed refusal.
bool applySwitch(Options& opts, uint32_t id, const char* arg, const CommandLine& program) {
    uint32_t n;
    switch (id) {
    // Help returns false just like an error, so parseOptions' caller cannot tell the two apart by
    // the result.
    case 'h':
        printUsage(program);
        return false;
    case 'a':
    case 'V':
    case 'v':
    case 'c':
        // A job_kind of zero means that no mode was chosen yet, and a rate_control of -1 that no
        // bitrate switch was seen. Since a bitrate switch does not set job_kind, both have to be
        // tested. Even the same switch given twice is refused.
        if ((opts.job_kind && !opts.isAAC()) || opts.rate_control != -1)
            return fail("Encoding mode options are exclusive.");
        // The position in the string is the stored mode: c gives 0 (CBR), a 1 (ABR), v 2 (CVBR)
        // and V 3 (TVBR). finalChecks relies on the numbers 2 and 3, so the order of the letters
        // must not change.
        opts.rate_control = int32_t(std::strchr("cavV", int(id)) - "cavV");
        if (!readDouble(arg, opts.rate_value)) return fail("AAC Bitrate/Quality must be an integer.");
        return true;
    case 'A':
        // rate_control is tested too, because "-a 128 -A" leaves job_kind at zero until -A
        // arrives. Repeating -A alone is harmless.
        if ((opts.job_kind && opts.job_kind != kJobALAC) || opts.rate_control != -1)
            return fail("Encoding mode options are exclusive.");
        opts.job_kind = kJobALAC;
        return true;
    case 'D':
        if (opts.job_kind && opts.job_kind != kJobLPCM) return fail("Encoding mode options are exclusive.");
        opts.job_kind = kJobLPCM;
        return true;
    case kHE:
        if (opts.job_kind && !opts.isAAC()) return fail("--he is only available for AAC.");
        opts.job_kind = kJobHE;
        return true;
    case kPlay:
        if (opts.job_kind && opts.job_kind != kJobPlay)
            return fail("--play cannot be specified with encoding mode.");
        opts.job_kind = kJobPlay;
        return true;
    case kPeak:
        if (opts.job_kind && opts.job_kind != kJobPeak)
            return fail("--peak cannot be specified with encoding mode.");
        opts.job_kind = kJobPeak;
        return true;
    case 'q':
        if (!readUnsigned(arg, n)) return fail("-q requires an integer.");
        opts.quality = int32_t(n);
        return true;
    case kADTS:
        opts.adts = true;
        return true;
    case kCAF:
        opts.caf = true;
        return true;
    case kNoSmartPadding:
        opts.no_smart_padding = true;
        return true;
    case kNoDelay:
        // Has the same effect as --num-priming 0; of the two switches, the later one on the
        // command line wins.
        opts.num_priming = 0;
        return true;
    case kNumPriming:
        if (!readUnsigned(arg, n)) return fail("Invalid arg for --num-priming.");
        // The upper limit is also the value that finalChecks takes to mean "not changed", so an
        // explicit 2112 is accepted with every job kind.
        if (n > 2112) return fail("num-priming must not be greater than 2112.");
        opts.num_priming = n;
        return true;
    case kGaplessMode:
        if (!readUnsigned(arg, opts.gapless_mode)) return fail("Invalid arg for --gapless-mode.");
        return true;
    case kNoOptimize:
        opts.no_optimize = true;
        return true;
    case 'o':
        opts.output_filename = arg;
        return true;
    case 'd':
        opts.output_dir = arg;
        return true;
    case kConcat:
        opts.concat = true;
        return true;
    case kFnameFromTag:
        opts.fname_from_tag = true;
        return true;
    case kFnameFormat:
        opts.fname_format = arg;
        return true;
    case 'S':
        opts.stat = true;
        return true;
    case kLog:
        opts.log_path = arg;
        return true;
    case 'r':
        // The words are compared before a number is tried. Keep is stored as -1 and auto as 0, so
        // "--rate 0" means the same as "--rate auto".
        if (std::strcmp(arg, "keep") == 0)
            opts.rate = -1;
        else if (std::strcmp(arg, "auto") == 0)
            opts.rate = 0;
        else if (readUnsigned(arg, n))
            opts.rate = int32_t(n);
        else
            return fail("Invalid arg for --rate.");
        return true;
    case kNativeResampler:
        return parseNativeResampler(opts, arg);
    case kLowpass:
        if (!readUnsigned(arg, opts.lowpass)) return fail("--lowpass requires an integer.");
        return true;
    case 'b':
        if (!readUnsigned(arg, opts.bits_per_sample)) return fail("-b requires an integer.");
        if (opts.bits_per_sample < 2 || opts.bits_per_sample > 32)
            return fail("Bits per sample is too low or too high.");
        return true;
    case kNoDither:
        opts.no_dither = true;
        return true;
    case kGain:
        if (!readDouble(arg, opts.gain)) return fail("--gain requires an floating point number.");
        return true;
    case 'N':
        opts.normalize = true;
        return true;
    case kDrc:
        return parseDrc(opts, arg);
    case kLimiter:
        opts.limiter = true;
        return true;
    case kMatrixPreset:
        opts.matrix_preset = arg;
        return true;
    case kMatrixFile:
        opts.matrix_file = arg;
        return true;
    case kNoMatrixNormalize:
        opts.no_matrix_normalize = true;
        return true;
    case kChanmap:
        return parseChanmap(opts, arg);
    case kChanmask:
        // %i picks the base from the prefix, so a mask can be written as 63, 0x3f or 077 with the
        // same result.
        if (std::sscanf(arg, "%i", &opts.chanmask) != 1) return fail("--chanmask requires an integer.");
        return true;
    case kThreading:
        opts.threading = true;
        return true;
    case kStart:
        opts.start = arg;
        return true;
    case kEnd:
        opts.end = arg;
        return true;
    case kDelay:
        opts.delay = arg;
        return true;
    case kCueTracks:
        // Unlike --chanmap, a repeated switch replaces the earlier list, because
        // parseIntegerRanges assigns its result as a whole.
        if (!parseIntegerRanges(arg, opts.cue_tracks, 0, 99)) return fail("Invalid arg for --cue-tracks.");
        return true;
    case 'R':
        opts.raw = true;
        return true;
    case kRawChannels:
        if (!readUnsigned(arg, opts.raw_channels)) return fail("--raw-channels requires an integer.");
        if (opts.raw_channels == 0) return fail("Invalid --raw-channels value.");
        if (opts.raw_channels > 8) return fail("--raw-channels too large.");
        return true;
    case kRawRate:
        if (!readUnsigned(arg, opts.raw_rate)) return fail("--raw-rate requires an integer.");
        if (opts.raw_rate == 0) return fail("Invalid --raw-rate value.");
        return true;
    case kRawFormat:
        opts.raw_format = arg;
        return true;
    case 'i':
        opts.ignorelength = true;
        return true;
    case kTextCodepage:
        // Only the form of the number is checked here, not whether a conversion for that code page
        // exists.
        if (!readUnsigned(arg, opts.text_codepage)) return fail("--text-codepage requires code page number.");
        return true;
    case kSortArgs:
        opts.sort_args = true;
        return true;
    case kCompilation: {
        int value;
        // The argument is optional and must be attached: in "--compilation 0" the 0 counts as an
        // input file, while --compilation=0 passes it. The number is read only as a check; the
        // text is stored as typed, and "1" stands in when there is none.
        if (arg && std::sscanf(arg, "%d", &value) != 1) return fail("Invalid --compilation option arg.");
        opts.tags[kCompilation] = arg ? arg : "1";
        return true;
    }
    case kLyrics:
        // The argument is a file name, not the lyrics, so it goes to tag_files; --tag-from-file
        // lyr:<path> sets the same entry.
        opts.tag_files[kLyrics] = arg;
        return true;
    case kArtwork:
        opts.artwork_paths.push_back(arg);
        return true;
    case kArtworkSize:
        if (!readUnsigned(arg, opts.artwork_size)) return fail("--artwork-size requires an integer.");
        return true;
    case kCopyArtwork:
        opts.copy_artwork = true;
        return true;
    case kChapter:
        opts.chapter_path = arg;
        return true;
    case kTag:
        return parseTag(opts, arg, false);
    case kTagFromFile:
        return parseTag(opts, arg, true);
    case kLongTag: {
        // The name is whatever precedes the first colon, with no limit on length or characters. A
        // later switch with the same name replaces the value.
        const char* colon = std::strchr(arg, ':');
        if (!colon) return fail("Invalid arg for --long-tag.");
        opts.long_tags[std::string(arg, colon)] = colon + 1;
        return true;
    }
    case kCheck:
        opts.check = true;
        return true;
    case kFast:
        opts.fast = true;
        return true;
    case kFormats:
        opts.formats = true;
        return true;
    case 's':
        opts.verbosity = 0;
        return true;
    case kVerbose:
        opts.verbosity = 2;
        return true;
    case 'n':
        opts.nice = true;
        return true;
    case kTmpdir:
        opts.tmpdir = arg;
        return true;
    default:
        // The identifier doubles as the tag's key, so one branch serves all the plain tag
        // switches.
        if (isTagSwitch(id)) {
            opts.tags[id] = arg;
            return true;
        }
        // '?' and ':': getopt_long has printed its own diagnostic.
        return false;
    }
}

// Runs after the scan, when the outcome no longer depends on the order of the switches. It also
// fills in defaults, and the order of its steps matters: the job kind is settled before any test
// that asks for it, and the quality default comes last.
bool finalChecks(Options& opts, int inputs, bool onlyProgramName, const CommandLine& program) {
    // --check and --formats work without input files. A bare program name gets the usage text,
    // while switches without a file get the short error.
    if (inputs == 0 && !opts.check && !opts.formats) {
        if (onlyProgramName) {
            printUsage(program);
            return false;
        }
        return fail("Input file name is required.");
    }
    if (inputs > 1 && opts.output_filename && !opts.concat)
        return fail("-o is not available for multiple output.");
    if (!opts.job_kind) opts.job_kind = program.defaultJobKind;
    if (opts.isHE() && opts.rate_control == 3) return fail("TVBR is not available for HE.");
    // Without a bitrate switch, HE gets CVBR with value 0 and other AAC gets TVBR 90. HE needs its
    // own default because the line above rules out TVBR for it.
    if (opts.isAAC() && opts.rate_control == -1) {
        opts.rate_control = opts.isHE() ? 2 : 3;
        opts.rate_value = opts.isHE() ? 0 : 90;
    }
    // CAF, and AAC as ADTS, may go down a pipe; what is left for AAC and ALAC is MP4. With "-o -"
    // that is accepted only if standard output is a regular file.
    if (!opts.caf && ((opts.isAAC() && !opts.adts) || opts.isALAC()) && opts.output_filename &&
        std::strcmp(opts.output_filename, "-") == 0 && !standardOutputIsFile())
        return fail("MP4 piping is not supported.");
    if (opts.adts && !opts.isAAC()) return fail("--adts is only available for AAC.");
    // -1 means that -q was not given. The default of 2 is set only at the end of this function;
    // set before this test, it would make every job that is not AAC fail here.
    if (opts.quality != -1 && !opts.isAAC()) return fail("-q is only available for AAC.");
    if (opts.caf && opts.adts) return fail("Can't use --caf and --adts at the same time.");
    if (opts.ignorelength && opts.raw) return fail("Can't use --ignorelength and --raw at the same time.");
    // A single input needs no -o even with --concat, and neither do peak scanning and playback.
    if (opts.concat && inputs > 1 && !opts.output_filename && !opts.isPeak() && !opts.isPlay())
        return fail("--concat requires output filename (use -o option).");
    // This compares with kJobAAC itself, so HE is refused too, although the neighbouring tests use
    // isAAC().
    if (opts.num_priming != 2112 && opts.job_kind != kJobAAC)
        return fail("--num-priming is only applicable for AAC LC.");
    if (opts.start && opts.delay) return fail("Can't use --start and --delay at the same time.");
    if (opts.quality == -1) opts.quality = 2;
    return true;
}

} // namespace

// The table is built on the first call and kept for the rest of the run, so the reference stays
// valid. Each short letter must have a case in applySwitch, and a colon after it marks a required
// argument.
const SwitchTable& vaxeSwitchTable() {
    static const SwitchTable table{"hDo:d:b:r:insRSNAa:V:v:c:q:", vaxeLongOptions(), kVaxeUsage};
    return table;
}

// ulmecor64's switches: vaxe64's without the AAC ones, --fast in front.
std::vector<option> alacLongOptions() {
    // clang-format off
    static const char* const kNames[] = {
        "check", "alac", "decode", "play", "caf", "no-optimize", "bits-per-sample", "no-dither", "rate",
        "lowpass", "peak", "normalize", "gain", "drc", "limiter", "start", "end", "delay", "no-delay",
        "num-priming", "gapless-mode", "matrix-preset", "matrix-file", "no-matrix-normalize", "chanmap",
        "chanmask", "help", "silent", "verbose", "stat", "threading", "nice", "sort-args", "tmpdir",
        "text-codepage", "raw", "raw-channels", "raw-rate", "raw-format", "ignorelength", "concat",
        "cue-tracks", "fname-from-tag", "fname-format", "log", "title", "artist", "band", "album", "grouping",
        "composer", "comment", "genre", "date", "track", "disk", "compilation", "lyrics", "artwork",
        "artwork-size", "copy-artwork", "chapter", "tag", "long-tag", "tag-from-file"};
    // clang-format on
    const std::vector<option> vaxe = vaxeLongOptions();
    // --fast has no entry in vaxe's table, so it is made here. The others are copied from that
    // table, which keeps argument rules and identifiers the same in both programs; the copies stay
    // usable after the local vector is gone, since their names point to string literals.
    std::vector<option> table{entry("fast", no_argument, kFast)};
    for (const char* name : kNames)
        table.push_back(*std::find_if(vaxe.begin(), vaxe.end(), [name](const option& o) {
            // The null test skips the closing entry, on which strcmp must not be called. The
            // result of the search is dereferenced directly, so every string in kNames has to be
            // spelled exactly as in vaxeLongOptions.
            return o.name && std::strcmp(o.name, name) == 0;
        }));
    table.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

const SwitchTable& alacSwitchTable() {
    // Static, and declared before the table, because the table keeps a pointer into this string's
    // characters.
    static const std::string usage = alacUsage();
    // The letters a, V, v, c and q are absent, so getopt_long itself rejects them and applySwitch
    // never sees them from this program.
    static const SwitchTable table{"hDo:d:b:r:insRSNA", alacLongOptions(), usage.c_str()};
    return table;
}

const CommandLine& alacCommandLine() {
    static const CommandLine commandLine{"ulmecor", kJobALAC, &alacSwitchTable()};
    return commandLine;
}

const CommandLine& vaxeCommandLine() {
    static const CommandLine commandLine{"vaxe", kJobAAC, &vaxeSwitchTable()};
    return commandLine;
}

const char* getVersion() {
    return "3.04";
}

void printOptionError(const char* text) {
    consolePrintf(stderr, "%s\n", text);
}

void printUsage(const CommandLine& program) {
    consolePrintf(stdout, "%s %s\nUsage: %s [options] infiles....\n%s", program.name, getVersion(),
                  program.name, program.switches->usage);
    std::fflush(stdout);
}

// Reads lists such as "1-3,5", which gives 1, 2, 3, 5. Order and repeated numbers are kept, and
// blanks are not allowed. The numbers go into a local vector first, so list is unchanged when the
// text is refused.
bool parseIntegerRanges(const char* text, std::vector<uint32_t>& list, uint32_t lo, uint32_t hi) {
    std::vector<uint32_t> result;
    const char* p = text;
    // Needs at least one digit and leaves p on the first character that is not one.
    auto number = [&](uint32_t& value) {
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + uint32_t(*p - '0');
            // Testing inside the loop stops a long row of digits before the 64-bit value can
            // overflow. With hi at 99, "100" is refused at its third digit.
            if (v > hi) return false;
        }
        value = uint32_t(v);
        return value >= lo;
    };
    for (;;) {
        uint32_t first, last;
        if (!number(first)) return false;
        last = first;
        if (*p == '-') {
            ++p;
            // A falling range such as "3-1" is an error, not an empty range.
            if (!number(last) || last < first) return false;
        }
        for (uint32_t v = first; v <= last; ++v)
            result.push_back(v);
        if (*p == '\0') break;
        if (*p != ',') return false;
        // After a comma the loop demands another number, so "1," is refused, as is the empty text.
        ++p;
    }
    list = std::move(result);
    return true;
}

// On success argc and argv are narrowed to the input files alone. On failure a message or the
// usage text has been printed, and opts may be partly filled, so it should not be used.
bool parseOptions(Options& opts, int& argc, char**& argv, const CommandLine& program) {
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--exec") != 0) continue;
        // Everything after --exec belongs to the command, whatever it looks like.
        if (k + 1 >= argc) return fail("--exec requires a command.");
        // The command is copied before argc is cut. For "vaxe in.wav --exec cmd -x", k is 2: the
        // command becomes "cmd", "-x" and argc drops from 5 to 2, so getopt_long never sees the
        // command's own switches.
        opts.exec_command.assign(argv + k + 1, argv + argc);
        // Set before the scan, so an encoding switch such as -A or -a in front of --exec is
        // refused as a conflicting mode, while -D is accepted.
        opts.job_kind = kJobLPCM;
        argc = k;
        break;
    }
    // Taken after the --exec cut and before argc is reduced to the inputs, so "vaxe --exec cmd"
    // also counts as a bare program name.
    bool onlyProgramName = argc <= 1;
    const SwitchTable& table = *program.switches;
    optind = 0; // a full restart of getopt_long's scan
    opterr = 1;
    int ch;
    // Switches act from left to right, so the tests for conflicting modes see only what came
    // before. getopt_long moves file names behind the switches as it goes, which is why everything
    // from optind on is an input afterwards.
    while ((ch = getopt_long(argc, argv, table.shortOptions, table.longOptions.data(), nullptr)) != -1)
        if (!applySwitch(opts, uint32_t(ch), optarg, program)) return false;
    argc -= optind;
    argv += optind;
    return finalChecks(opts, argc, onlyProgramName, program);
}
