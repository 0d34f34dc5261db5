// The entry points of Avisynth's function interface, as this project calls
// them. The library is looked up at run time (AvisynthModule) and never
// linked; these declarations are our own, written from how the reader uses
// each call, so a replacement library (such as the small one the tests
// build) exports these names with these signatures.
#pragma once

#include <cstdint>

extern "C" {

struct AvsScriptEnvironment;
struct AvsClip;

// A script value: type is 'c' clip, 'b' boolean, 'i' integer, 's' string,
// 'e' error (the string is the message), 'a' array, 'v' void.
struct AvsValue {
    char type;
    int32_t arraySize;
    union {
        AvsClip* clip;
        bool boolean;
        int32_t integer;
        const char* string;
        const AvsValue* array;
    } d;
};

// Audio sample types of a clip.
enum : int32_t {
    kAvsSampleInt8 = 1,
    kAvsSampleInt16 = 2,
    kAvsSampleInt24 = 4,
    kAvsSampleInt32 = 8,
    kAvsSampleFloat = 16,
};

// The part of a clip's description the reader uses.
struct AvsVideoInfo {
    int32_t audioSamplesPerSecond; // 0: the clip has no audio
    int32_t sampleType;
    int64_t audioSampleCount; // frames per channel
    int32_t audioChannelCount;
};

typedef AvsScriptEnvironment* (*AvsCreateScriptEnvironmentFn)(int32_t version);
typedef void (*AvsDeleteScriptEnvironmentFn)(AvsScriptEnvironment* environment);
// Interleaved samples of frames [start, start + count) into buffer.
typedef int32_t (*AvsGetAudioFn)(AvsClip* clip, void* buffer, int64_t start, int64_t count);
// The environment's pending error text, or null.
typedef const char* (*AvsGetErrorFn)(AvsScriptEnvironment* environment);
typedef const AvsVideoInfo* (*AvsGetVideoInfoFn)(AvsClip* clip);
// Calls a script function; argNames null means no named arguments.
typedef AvsValue (*AvsInvokeFn)(AvsScriptEnvironment* environment, const char* name, AvsValue args,
                                const char** argNames);
typedef void (*AvsReleaseClipFn)(AvsClip* clip);
typedef void (*AvsReleaseValueFn)(AvsValue value);
// A new reference to the clip a value holds.
typedef AvsClip* (*AvsTakeClipFn)(AvsValue value, AvsScriptEnvironment* environment);

} // extern "C"
