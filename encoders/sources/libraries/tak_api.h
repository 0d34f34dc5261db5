// The entry points of the TAK decoder library, as this project calls them.
// The library is looked up at run time (TakModule) and never linked; these
// declarations are our own, written from how the reader uses each call, so a
// replacement library (such as the small one the tests build) exports these
// names with these signatures. Every call returns 0 for success unless noted.
#pragma once

#include <cstdint>

extern "C" {

struct TakDecoder; // one open stream decoder, owned by the library

// How the decoder reaches the encoded bytes; user is the pointer given at
// creation. The entries are called on the thread that calls the decoder.
struct TakStreamIoInterface {
    bool (*CanRead)(void* user);
    bool (*CanWrite)(void* user);
    bool (*CanSeek)(void* user);
    // Reads up to count bytes; *readCount receives how many came.
    bool (*Read)(void* user, void* buffer, int32_t count, int32_t* readCount);
    bool (*Write)(void* user, const void* buffer, int32_t count);
    bool (*Flush)(void* user);
    bool (*Truncate)(void* user);
    // Moves to the absolute byte position.
    bool (*Seek)(void* user, int64_t position);
    bool (*GetLength)(void* user, int64_t* length);
};

struct TakDecoderOptions {
    uint32_t cpuFeatures; // processor features the decoder may use
    uint32_t flags;
};

// Called when the decoder meets a damaged frame; info is the library's own.
typedef void (*TakDamageCallback)(void* user, const void* info);

struct TakStreamInfo {
    int32_t sampleRate;
    int32_t sampleBits; // bits per sample in the decoded data
    int32_t channelCount;
    int32_t blockSize;   // bytes per decoded sample frame
    int64_t sampleCount; // frames in the stream
};

enum { kTakMaxSpeakers = 16 };

// The stream information with the extension of format version 2.2.
struct TakStreamInfoV22 {
    TakStreamInfo base;
    bool hasExtension;
    int32_t validBitsPerSample;
    bool hasSpeakerAssignment;
    uint8_t speakers[kTakMaxSpeakers]; // speaker numbers, ended early by 0
};

typedef int32_t (*TakGetLibraryVersionFn)(int32_t* version, int32_t* compatibility);
// Null when the stream is not one the library decodes.
typedef TakDecoder* (*TakSSDCreateFromStreamFn)(const TakStreamIoInterface* io, void* ioUser,
                                                const TakDecoderOptions* options, TakDamageCallback damage,
                                                void* damageUser);
typedef void (*TakSSDDestroyFn)(TakDecoder* decoder);
typedef int32_t (*TakSSDGetStreamInfoFn)(TakDecoder* decoder, TakStreamInfo* info);
typedef int32_t (*TakSSDGetStreamInfoV22Fn)(TakDecoder* decoder, TakStreamInfoV22* info);
typedef int32_t (*TakSSDSeekFn)(TakDecoder* decoder, int64_t sample);
// Decodes up to count frames of blockSize bytes each into buffer.
typedef int32_t (*TakSSDReadAudioFn)(TakDecoder* decoder, void* buffer, int32_t count, int32_t* readCount);
// The frame the next read delivers.
typedef int64_t (*TakSSDGetReadPosFn)(TakDecoder* decoder);

} // extern "C"
