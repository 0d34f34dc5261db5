// Output names of the jobs.
#include "encoders/frontend/run_main.h"
#include "encoders/sources/strutil.h"

#include <filesystem>

std::string outputExtension(const Options& opts) {
    if (opts.caf) return ".caf";
    if (opts.isAAC()) return opts.adts ? ".aac" : ".m4a";
    if (opts.isALAC()) return ".m4a";
    if (opts.isLPCM()) return ".wav";
    return "";
}

std::string replaceExtension(const std::string& path, const std::string& extension) {
    // The extension starts at the last '.' after which no blank and no
    // separator follows.
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of(" /\\", dot) != std::string::npos)
        return path + extension;
    return path.substr(0, dot) + extension;
}

namespace {
// True when both names exist and are one file (device and inode). Nothing is
// opened, so a named pipe given as input is not touched.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}
} // namespace

namespace {
// A template's path below the output folder: pieces that would climb out of
// it or name it again ("..", ".", empty) become "_" (a tag value of ".."
// must not place a file elsewhere).
std::string folderSafe(const std::string& relative) {
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string piece =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") piece = "_";
        out += piece;
        if (slash == std::string::npos) return out;
        out += '/';
        start = slash + 1;
    }
}
} // namespace

std::string makeOutputFileName(const std::string& inputName, const Options& opts, bool fromTemplate) {
    if (opts.output_filename) return opts.output_filename;
    std::string extension = outputExtension(opts);
    const char* folder = opts.output_dir ? opts.output_dir : ".";
    if (inputName == "-") return "stdin" + extension;
    auto slash = inputName.find_last_of("/\\");
    std::string base = fromTemplate                 ? folderSafe(inputName)
                       : slash == std::string::npos ? inputName
                                                    : inputName.substr(slash + 1);
    std::string path = formatString("%s/%s", folder, replaceExtension(base, extension).c_str());
    if (sameFile(inputName, path)) return replaceExtension(path, "_" + extension);
    return path;
}
