// vaxe64: the AAC and ALAC encoder.
#include "encoders/frontend/jobs/encode_job.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/jobs/play_job.h"
#include "encoders/frontend/run_main.h"
#include "encoders/sinks/codec/audio_toolbox.h"
#include "encoders/sinks/codec/backend_codecs.h"
#include "encoders/sinks/codec/ext_af_source.h"

namespace {
const ProgramProfile& vaxeProfile() {
    // The banner names the codec back end beside the program; the back end's
    // file reader is asked after the CAF reader.
    static const ProgramProfile profile{
        vaxeCommandLine(),
        [] { return std::string("vaxe ") + getVersion() + ", " + codecBackendVersion(); },
        runEncodeJob,
        runPcmJob,
        playJobs,
        {[](const std::shared_ptr<IInputStream>& stream, const std::string&) {
            return std::shared_ptr<ISeekableSource>(std::make_shared<ExtAFSource>(stream));
        }},
        printAvailableFormats};
    return profile;
}
} // namespace

int main(int argc, char** argv) {
    useBackEndCodecs();
    return wideEntry(argc, argv, vaxeProfile());
}
