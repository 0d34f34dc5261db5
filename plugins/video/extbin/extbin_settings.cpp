// The keyless outside-program settings with their GUIDs, ranges and defaults.
#include "plugins/video/extbin/extbin_settings.h"

namespace settings {

namespace {
// Defines the source and path settings declared in the header. Each source setting joins an enum,
// its table of names and a default, and is identified by GUID alone, since its key is null. A
// table must keep the order of its enum: "managed" is kLavSource[2], and LavSource::managed is 2.
constexpr const char* kLavSource[] = {"system", "external", "managed", "none"};
constexpr const char* kLibcurlSource[] = {"internal", "external"};
// The order differs between members, so the tables are not interchangeable: "none" is 2 here, 3 in
// kLavSource and 0 in kVsfilterSource.
constexpr const char* kMadvrSource[] = {"system", "external", "none", "managed"};
constexpr const char* kVsfilterSource[] = {"none", "external", "managed", "system"};
} // namespace

cfgex::enum_t<extbin::LavSource>
    lav_source(nullptr, GUID{0x5FEA2383, 0x6711, 0x4C96, {0x87, 0xF8, 0x64, 0x09, 0x3A, 0xC9, 0x0A, 0xF3}},
               extbin::LavSource::system, cfgex::enum_names_t(kLavSource));
cfgex::enum_t<extbin::LibcurlSource>
    libcurl_source(nullptr,
                   GUID{0x54AF1B07, 0xFE31, 0x4924, {0x96, 0x94, 0xE5, 0x49, 0x4D, 0x26, 0x16, 0x5E}},
                   extbin::LibcurlSource::internal, cfgex::enum_names_t(kLibcurlSource));
// The default is the enumerator none, which has the value 2 here, not 0.
cfgex::enum_t<extbin::MadvrSource>
    madvr_source(nullptr, GUID{0x27822519, 0x20F5, 0x4609, {0xB1, 0x69, 0x27, 0x8A, 0x2C, 0xD0, 0x03, 0x19}},
                 extbin::MadvrSource::none, cfgex::enum_names_t(kMadvrSource));
cfgex::enum_t<extbin::VsfilterSource>
    vsfilter_source(nullptr,
                    GUID{0xD24AD684, 0x8095, 0x47BA, {0xAE, 0x46, 0x90, 0x73, 0x43, 0x08, 0xC8, 0xA6}},
                    extbin::VsfilterSource::none, cfgex::enum_names_t(kVsfilterSource));

// The paths are separate settings from the sources, so changing a source leaves its path stored.
cfg_var_legacy::cfg_string
    ffmpeg_path(GUID{0x4AE0777C, 0x05D3, 0x4EC1, {0xA9, 0x73, 0x15, 0x02, 0x9E, 0x06, 0xD7, 0xE9}}, "");
cfg_var_legacy::cfg_string
    lav_path(GUID{0xE6376812, 0x5A87, 0x46DA, {0x8C, 0x57, 0xF0, 0x7B, 0x90, 0xA8, 0x9F, 0xC7}}, "");
cfg_var_legacy::cfg_string
    libcurl_path(GUID{0x83B41C0B, 0xB270, 0x407D, {0x8A, 0x9A, 0xF9, 0x77, 0xC4, 0x0B, 0x07, 0x6F}}, "");
cfg_var_legacy::cfg_string
    madvr_path(GUID{0xFA61917E, 0xF2DB, 0x4842, {0xBB, 0x8D, 0x61, 0xF1, 0x07, 0xFD, 0x00, 0x1B}}, "");
cfg_var_legacy::cfg_string
    vsfilter_path(GUID{0xBA0546C2, 0x7B49, 0x47FC, {0xB1, 0xA9, 0x53, 0xAD, 0xEE, 0x92, 0x30, 0x99}}, "");
cfg_var_legacy::cfg_string
    ytdl_path(GUID{0x09FAEF6D, 0xDEAF, 0x4982, {0x98, 0xB0, 0x0A, 0xA6, 0x72, 0xB8, 0x6B, 0xE3}}, "");

} // namespace settings
