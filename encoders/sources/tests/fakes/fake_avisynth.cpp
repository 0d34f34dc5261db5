// A stand-in for Avisynth's function interface: "Import" reads a fake script
// (lines of key=value) and gives its clip, a number or the script's error.
//   error=<text>     Import fails with text
//   result=number    the script's value is an integer, not a clip
//   rate=, type=, channels=, frames=   the clip's audio (rate 0: video only)
//   mtmode=<n>       what GetMTMode answers
// FAKE_AVS_ENVIRONMENT_ERROR, when set, is the new environment's error.
// fake_avs_live_clips and fake_avs_distributor_calls let tests look inside.
#include "encoders/sources/libraries/avisynth_api.h"
#include "fake_formats.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

// Plays a script from a text file as an audio clip behind the C functions of the interface.
// avs_invoke is the hub: Import fills the environment's key map and GetMTMode answers from that
// same map, so Import has to come first. Clips are counted by reference: newClip starts at one,
// avs_take_clip adds one, and avs_release_clip or avs_release_value drops one. A caller that takes
// a clip out of a value therefore releases both. avs_get_audio computes samples on demand, so a
// clip stores only its description.
struct AvsClip {
    int references = 1;
    AvsVideoInfo info{};
};

struct AvsScriptEnvironment {
    std::string error;
    // Entries stay from one Import to the next on the same environment, and error texts handed out
    // point into this map.
    std::map<std::string, std::string> script;
};

namespace {
int liveClips = 0;
int distributorCalls = 0;

AvsValue clipValue(AvsClip* clip) {
    AvsValue value{};
    value.type = 'c';
    value.d.clip = clip;
    return value;
}

AvsClip* newClip(const AvsVideoInfo& info) {
    ++liveClips;
    return new AvsClip{1, info};
}

int32_t number(const std::map<std::string, std::string>& script, const char* key, int32_t fallback) {
    auto found = script.find(key);
    // Base 0 reads 16 and 0x10 alike, but 010 as 8; text that is no number gives 0, not the
    // fallback.
    return found == script.end() ? fallback : int32_t(std::strtol(found->second.c_str(), nullptr, 0));
}
} // namespace

extern "C" {
#define EXPORT __attribute__((visibility("default")))

EXPORT int fake_avs_live_clips() {
    return liveClips;
}

EXPORT int fake_avs_distributor_calls() {
    return distributorCalls;
}

EXPORT AvsScriptEnvironment* avs_create_script_environment(int32_t version) {
    if (version != 2) return nullptr;
    auto* environment = new AvsScriptEnvironment;
    if (const char* error = std::getenv("FAKE_AVS_ENVIRONMENT_ERROR")) environment->error = error;
    return environment;
}

EXPORT void avs_delete_script_environment(AvsScriptEnvironment* environment) {
    delete environment;
}

EXPORT const char* avs_get_error(AvsScriptEnvironment* environment) {
    return environment->error.empty() ? nullptr : environment->error.c_str();
}

EXPORT AvsValue avs_invoke(AvsScriptEnvironment* environment, const char* name, AvsValue args,
                           const char** argNames) {
    AvsValue result{};
    result.type = 'v';
    // Named arguments get the same 'v' answer as an unknown function or an argument of the wrong
    // type.
    if (argNames) return result;
    std::string function = name;
    auto& script = environment->script;
    if (function == "Import" && args.type == 's') {
        std::ifstream in(args.d.string);
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                script[line.substr(0, eq)] = line.substr(eq + 1);
        // Reading to the end sets eof, while a file that never opened has only the failure flag;
        // an empty script is thus no error.
        if (!in.eof() && !in.good()) script["error"] = "cannot open the script";
        if (script.count("error")) {
            result.type = 'e';
            result.d.string = script["error"].c_str();
        } else if (script["result"] == "number") {
            result.type = 'i';
            result.d.integer = 42;
        } else {
            // The braces follow the field order of AvsVideoInfo, with frames before channels.
            AvsVideoInfo info{number(script, "rate", 44100), number(script, "type", kAvsSampleInt16),
                              number(script, "frames", 0), number(script, "channels", 2)};
            result = clipValue(newClip(info));
        }
    } else if (function == "GetMTMode" && args.type == 'b') {
        result.type = 'i';
        result.d.integer = number(script, "mtmode", 0);
    } else if (function == "Distributor" && args.type == 'c') {
        ++distributorCalls;
        // The new clip copies the description and starts its own count; the caller still has to
        // release the clip it passed in.
        result = clipValue(newClip(args.d.clip->info));
    }
    return result;
}

EXPORT AvsClip* avs_take_clip(AvsValue value, AvsScriptEnvironment*) {
    if (value.type != 'c') return nullptr;
    ++value.d.clip->references;
    return value.d.clip;
}

EXPORT void avs_release_clip(AvsClip* clip) {
    if (--clip->references == 0) {
        --liveClips;
        delete clip;
    }
}

EXPORT void avs_release_value(AvsValue value) {
    if (value.type == 'c') avs_release_clip(value.d.clip);
}

EXPORT const AvsVideoInfo* avs_get_video_info(AvsClip* clip) {
    return &clip->info;
}

EXPORT int32_t avs_get_audio(AvsClip* clip, void* buffer, int64_t start, int64_t count) {
    const AvsVideoInfo& info = clip->info;
    // Must equal the bytes fakeAvsSample writes for the type, or interleaved samples would overlap
    // or leave gaps; two channels of 24 bits take 6 bytes a frame.
    const int32_t width = info.sampleType == kAvsSampleInt8    ? 1
                          : info.sampleType == kAvsSampleInt16 ? 2
                          : info.sampleType == kAvsSampleInt24 ? 3
                                                               : 4;
    auto* out = static_cast<uint8_t*>(buffer);
    // start and count are in frames and are not checked against the clip's length.
    for (int64_t frame = start; frame < start + count; ++frame)
        for (int32_t channel = 0; channel < info.audioChannelCount; ++channel, out += width)
            fakeAvsSample(info.sampleType, frame, channel, out);
    return 0;
}

} // extern "C"
