// The encode step of the ALAC program.
#include "encoders/alac/alac_job.h"

#include "encoders/alac/alac_encoder_x.h"
#include "encoders/frontend/jobs/encode_job.h"
#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/metadata/tag_copy.h"
#include "encoders/sinks/caf/caf_sink.h"

// Encodes the chain's audio to ALAC and sends it to a sink with the job's tags. Channels are
// reordered first, so the output format and the encoder are built from the source that then ends
// the chain. The cookie must exist before the sink, which is created with it.
void setupALACEncoding(Chain& chain, const std::string& outputName, Options& opts) {
    // Reorders into the layout's channel order after checking it is one of
    // the codec's.
    const uint32_t layoutTag = mapToALACChannelOrder(chain, opts);
    ISource& last = *chain.back();
    const AudioStreamBasicDescription output = makeOutputFormat(last, kJobALAC);
    ALACEncoderX encoder(last.getSampleFormat());
    encoder.getEncoder()->SetFastMode(opts.fast);
    const std::vector<uint8_t> cookie = encoder.getMagicCookie();
    platform::createFolders(outputName);
    std::shared_ptr<ISink> sink = createEncoderSink(outputName, opts, cookie, output, layoutTag);
    encoder.setSource(chain.back());
    encoder.setSink(sink);
    copyTagsToSink(*chain.front(), *sink, opts, "Apple Lossless Encoder");
    // The cast gives null for other sinks, which skip this step. The header follows the tag copy
    // and precedes the loop that encodes the packets.
    if (auto* caf = dynamic_cast<CAFSink*>(sink.get())) caf->writeHeader();
    runEncodeLoop(encoder, encoder, outputName, opts);
    logMessage("Overall bitrate: %gkbps\n", encoder.overallBitrate());
    finishEncodedOutput(encoder, encoder, *sink, AudioFilePacketTableInfo{}, opts);
}
