// Streams whose info changes while they play: an internet radio stream
// carries its station's info (static) and the title of what plays now
// (dynamic), which changes as the stream goes on.
#pragma once

#include "sdk/filesystem/file.h"

class file_info;

namespace tamberlyne_io {

// A file that reports the info of the stream it carries. Same thread rules
// as the file itself; none of these operations blocks.
class file_dynamicinfo : public file {
    TAM_SERVICE_INTERFACE(file_dynamicinfo, file,
                          {0x6374340F, 0x82D4, 0x4471, {0xA2, 0x4B, 0xA7, 0x54, 0xB1, 0x39, 0x82, 0x85}})
public:
    // Position 15. Fills out with the stream's fixed info; false when it has
    // none.
    virtual bool get_static_info(file_info& out) = 0;
    // Position 16. Whether the stream sends changing info at all.
    virtual bool is_dynamic_info_enabled() = 0;
    // Position 17. True, with the newest info in out, when info arrived since
    // the last call.
    virtual bool get_dynamic_info(file_info& out) = 0;
};

class file_dynamicinfo_v2 : public file_dynamicinfo {
    TAM_SERVICE_INTERFACE(file_dynamicinfo_v2, file_dynamicinfo,
                          {0xE171F954, 0x4D7D, 0x4F6F, {0x9C, 0xC4, 0x8A, 0x5B, 0x58, 0x0B, 0xD4, 0x10}})
public:
    // Position 18. The oldest info item not handed out yet, with the byte
    // offset in the stream at which it was read; false when none is waiting.
    virtual bool get_dynamic_info_v2(file_info& out, t_filesize& offset) = 0;
};

} // namespace tamberlyne_io
