// The usage text of vaxe64, printed after its version and "Usage:" lines.

#include <stdexcept>
#include <string>

// Holds the complete vaxe64 help as one constant and derives the ulmecor64 help from it, so an
// option shared by both is edited in one place. alacUsage copies the constant and passes the copy
// through replaceSpan three times, each call cutting the stretch between two marker phrases. The
// markers are ordinary words of the help text, which ties the wording of the constant to the calls
// at the end.
extern const char kVaxeUsage[];
// Builds a new string on every call and throws std::logic_error when a marker phrase is no longer
// found.
std::string alacUsage();

// A const array at namespace scope is private to its file by default; the extern declaration above
// gives this one external linkage. The raw string keeps line breaks as typed, so the text begins
// with an empty line, and backslash escapes would be printed literally. A closing parenthesis
// directly followed by a double quote would end the literal early. When rewording, keep the
// phrases that alacUsage searches for, and keep each start marker ahead of its end marker.
const char kVaxeUsage[] = R"(
"-" as infile means stdin.
On ADTS/WAV output mode, "-" as outfile means stdout.

Main options:
--formats              List the AAC formats the encoder offers, then exit.
-a, --abr <bitrate>    AAC average bitrate mode, bitrate in kbit/s.
-V, --tvbr <n>         AAC true VBR mode, quality 0..127.
-v, --cvbr <bitrate>   AAC constrained VBR mode, bitrate in kbit/s.
-c, --cbr <bitrate>    AAC constant bitrate mode, bitrate in kbit/s.
For -a, -v, -c, "0" as bitrate means "highest".
For LC, default is -V90
For HE, default is -v0
--he                   HE-AAC instead of AAC-LC (no true VBR).
-q, --quality <n>      AAC encoder quality 0..2, default 2.
--adts                 Write AAC as ADTS instead of MP4.
--no-smart-padding     Leave the first and last frames unpadded
                       (smart padding is on by default).
-d <dirname>           Folder for the output files, default the current one.
--check                Print the versions of the libraries found, then exit.
-A, --alac             ALAC encoding.
-D, --decode           Decode to PCM: a WAV or CAF file, or a pipe.
--caf                  Write CAF instead of MP4, ADTS or WAV.
--play                 Play the inputs on the audio device.
-r, --rate <keep|auto|n>
                       Output sample rate: keep the input's, let the
                       encoder choose (auto), or n Hz.
--lowpass <number>     Low-pass cut-off frequency in Hz.
-b, --bits-per-sample <n>
                       Output bit depth 2..32 (WAV and ALAC).
--no-dither            Quantize to a lower bit depth without dither.
--peak                 Only scan and print the peak, after every filter;
                       writes no file.
--gain <f>             Gain in dB; negative values attenuate.
-N, --normalize        Normalize in two passes (keeps the first pass in
                       a temporary file).
--drc <thresh:ratio:knee:attack:release>
                       Dynamic range compression, one stage per switch:
                         thresh   threshold in dBFS, below 0
                         ratio    compression ratio, above 1
                         knee     knee width in dB, at least 0
                         attack   attack time in ms, at least 0
                         release  release time in ms, at least 0
                       Text after a fifth ':' names a file that receives
                       the gain curve.
--limiter              Soft limiter for peaks near 0 dBFS.
--start <[[hh:]mm:]ss[.ss..]|<n>s|<mm:ss:ff>f>
                       Start point of the input: seconds, a sample count
                       followed by "s", or cue-sheet frames followed by "f".
--end <[[hh:]mm:]ss[.ss..]|<n>s|<mm:ss:ff>f>
                       End point of the input (exclusive), same forms.
--delay <[[hh:]mm:]ss[.ss..]|<n>s|<mm:ss:ff>f>
                       Silence put before the input; a negative value
                       trims the beginning instead.
--no-delay             No encoder delay (AAC-LC only): the same as
                       --num-priming 0.
--num-priming <n>      Priming samples of the AAC-LC encoder, 0..2112,
                       default 2112.
--gapless-mode <n>     How MP4 output signals the encoder delay:
                       0 iTunSMPB (default), 1 ISO edit list and sample
                       groups, 2 both.
--matrix-preset <name> Specify user defined preset for matrix mixer.
--matrix-file <file>   Remix the channels with the matrix in this file.
--no-matrix-normalize  Keep the matrix coefficients unscaled.
--chanmap <n1,n2...>   Input channel order, 1-based (2,1 swaps a pair).
--chanmask <n>         Force the input channel mask (decimal, 0x hex or
                       0 octal); 0 means no mask.
--no-optimize          Leave the MP4 container as written.
--tmpdir <dirname>     Folder for temporary files.
-s, --silent           No messages on the console.
--verbose              More detail on the console.
-i, --ignorelength     Take the input as WAV and ignore its data length.
--threading            Run the filter chain on a thread of its own.
-n, --nice             Run at the lowest priority.
--sort-args            Sort the input names before encoding.
--text-codepage <n>    Code page of cue sheets, chapter, lyrics and tag
                       files; 0 detects it.
-S, --stat             Write bitrate statistics to a file.
--log <filename>       Also write the messages to this file.

Option for output filename generation:
--fname-from-tag       Name the outputs from the tags of the input.
--fname-format <string>
                       Template of those names, default
                       "${tracknumber}${title& }${title}".

Option for piping decoded output to an external command:
--exec <command> <arg>...
                       Decode and pipe the PCM to the command; every
                       argument after --exec belongs to it.

Option for single output:
-o <filename>          Output file name.
--concat               Join all inputs into one output (needs -o).

Option for cuesheet input only:
--cue-tracks <n[-n][,n[-n]]*>
                       Tracks to extract, 0..99, e.g. 1-3,6-9,11.

Options for Raw PCM input only:
-R, --raw              The inputs are headerless PCM.
--raw-channels <n>     Channels, 1..8, default 2.
--raw-rate             <n>     Sample rate, default 44100.
--raw-format           <str>   Sample format, default S16L.

Options for CoreAudio sample rate converter:
--native-resampler[=line|norm|bats,n]
                       Use the codec's own sample-rate converter, with
                       its complexity and quality 0..127.

Tagging options:
 (same value is set to all files, so use with care for multiple files)
--title <string>
--artist <string>
--band <string>        Album artist.
--album <string>
--grouping <string>
--composer <string>
--comment <string>
--genre <string>
--date <string>
--track <number[/total]>
--disk <number[/total]>
--compilation[=0|1]
--lyrics <filename>    Lyrics read from a text file.
--artwork <filename>   Cover art image; may be given more than once.
--artwork-size <n>     Largest width or height of the artwork in pixels;
                       larger images are scaled down.
--copy-artwork         Copy the input's front cover when no --artwork.
--chapter <filename>   Chapters read from a file.
--tag <fcc>:<value>    Tag under a four-character code (three characters
                       get a (c) sign in front).
--tag-from-file <fcc>:<path>
                       The same, with the value read from a file.
--long-tag <key>:<value>
                       Free-form tag.
)";

namespace {
// Removes from text the part from the first occurrence of from up to (not
// including) the first occurrence of to after it, putting insert in its place.
void replaceSpan(std::string& text, const char* from, const char* to, const char* insert) {
    // Only the first occurrence counts, so a start marker must not turn up earlier in the text,
    // for example in another option's description.
    size_t begin = text.find(from);
    // A missing start is carried over into end, so the single test below covers both markers. The
    // search for the end starts at begin, which skips any earlier occurrence.
    size_t end = begin == std::string::npos ? begin : text.find(to, begin);
    // Thrown before text is touched. An edited help text that lost a marker thus fails loudly
    // instead of printing options the program refuses.
    if (end == std::string::npos) throw std::logic_error("usage text changed");
    // The count stops short of the end marker, which therefore stays in the text and follows the
    // inserted words.
    text.replace(begin, end - begin, insert);
}
} // namespace

// ulmecor64's usage: vaxe64's without the AAC switches, the ADTS note and
// the codec's sample-rate converter, with --fast in front.
std::string alacUsage() {
    // Works on a copy, so vaxe64's constant is never altered.
    std::string text = kVaxeUsage;
    // The end marker begins with the newline of the empty line before the heading. That line
    // survives, and the stdin note is still set apart from the options.
    replaceSpan(text, "On ADTS/WAV output mode", "\nMain options:", "");
    // Drops everything from --formats through --no-smart-padding and puts the --fast line there.
    // The trailing space in the marker ties it to the option's own line, and the inserted text
    // needs its own newline because "-d" follows directly.
    replaceSpan(text, "--formats ", "-d <dirname>", "--fast                 Fast stereo encoding mode.\n");
    // Both markers start at an empty line, so one such line goes with the section and one remains
    // before the tagging heading.
    replaceSpan(text, "\nOptions for CoreAudio sample rate converter:", "\nTagging options:", "");
    return text;
}
