// ulmecor64: the ALAC encoder that needs no codec library of its own.
#include "encoders/frontend/pcm_job.h"
#include "encoders/frontend/run_main.h"

namespace {
const ProgramProfile& ulmecorProfile() {
    static const CommandLine commandLine{"ulmecor", kJobALAC, &vaxeSwitchTable()};
    static const ProgramProfile profile{commandLine, {}, {}, runPcmJob, {}, {}, {}};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    return wideEntry(argc, argv, ulmecorProfile());
}
