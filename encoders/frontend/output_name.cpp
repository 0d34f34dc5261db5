// Output names of the jobs.
#include "encoders/frontend/run_main.h"

std::string makeOutputFileName(const std::string& inputName, const Options& opts) {
    if (opts.output_filename) return opts.output_filename;
    if (opts.isPeak() || opts.isPlay()) return inputName;
    const char* extension = opts.caf ? ".caf" : opts.isLPCM() ? ".wav" : opts.isMP4() ? ".m4a" : ".aac";
    std::string name = inputName == "-" ? "stdin" : inputName;
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    return name + extension;
}
