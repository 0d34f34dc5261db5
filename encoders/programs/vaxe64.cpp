// vaxe64: the AAC and ALAC encoder.
#include "encoders/frontend/encode_job.h"
#include "encoders/frontend/pcm_job.h"
#include "encoders/frontend/run_main.h"

namespace {
const ProgramProfile& vaxeProfile() {
    static const ProgramProfile profile{vaxeCommandLine(), {}, runEncodeJob, runPcmJob, {}, {}};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    return wideEntry(argc, argv, vaxeProfile());
}
