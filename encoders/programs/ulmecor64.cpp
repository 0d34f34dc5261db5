// ulmecor64: the ALAC encoder that needs no codec back end. It shares the
// front end with vaxe64; its own are the switch table, the codec set of the
// readers and the ALAC job.
#include "encoders/alac/alac_codecs.h"
#include "encoders/alac/alac_job.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/run_main.h"

namespace {
const ProgramProfile& ulmecorProfile() {
    static const ProgramProfile profile{
        alacCommandLine(), {}, setupALACEncoding, runPcmJob, {}, {}, {}, true, true};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    useOwnALACCodec();
    return wideEntry(argc, argv, ulmecorProfile());
}
