// vaxe64: the AAC and ALAC encoder.
#include "encoders/frontend/encode_job.h"
#include "encoders/frontend/pcm_job.h"
#include "encoders/frontend/play_job.h"
#include "encoders/frontend/run_main.h"
#include "encoders/sinks/codec/audio_toolbox.h"

namespace {
const ProgramProfile& vaxeProfile() {
    // The banner names the codec back end beside the program.
    static const ProgramProfile profile{
        vaxeCommandLine(),
        [] { return std::string("vaxe ") + getVersion() + ", " + codecBackendVersion(); },
        runEncodeJob,
        runPcmJob,
        playJobs,
        {},
        printAvailableFormats};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    return wideEntry(argc, argv, vaxeProfile());
}
