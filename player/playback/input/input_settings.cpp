// The advanced settings of decoding and buffering that the input side reads.
#include "sdk/config/advconfig_impl.h"

namespace {

// Ties the buffering settings to their branch: the branch registers under this GUID and the three
// integer settings name it as parent, so it has to stay the same in all four places.
constexpr GUID buffering_branch = {
    0x10C1BEFD, 0x1201, 0x4F16, {0x9C, 0xED, 0xD7, 0x55, 0x30, 0xD7, 0x3E, 0xE2}};

advconfig_branch_factory g_buffering_branch("Buffering", buffering_branch, advconfig_branch_playback, 200.0);

// open_checked looks this setting up by the name string on each recovery attempt, so a change
// applies to the next open. Its own fallback is also true, and the two should be kept equal.
advconfig_checkbox_factory
    g_open_recover("Recognize common media formats with wrong file extensions", "decoding.open.recover",
                   {0x208EAD65, 0x6637, 0x4480, {0xB0, 0x65, 0x12, 0xA7, 0x88, 0xD8, 0xD1, 0xC7}},
                   advconfig_branch_decoding, 50.0, true);
advconfig_integer_factory
    g_read_ahead_remote("Read-ahead for remote files such as HTTP or FTP, in KB",
                        "buffering.readAhead.remote",
                        {0x2D6DBC84, 0xE87D, 0x4C38, {0xBE, 0x62, 0xC2, 0x19, 0x0A, 0x31, 0x4F, 0xA6}},
                        buffering_branch, 0.0, 2048, 4);
advconfig_integer_factory
    g_read_ahead_local("Read-ahead for local files, in KB", "buffering.readAhead.local",
                       {0xEBB2ABCD, 0xBDF2, 0x4849, {0x80, 0x63, 0x63, 0x99, 0x86, 0x49, 0x2A, 0x66}},
                       buffering_branch, 1.0, 0, 4);
// Measured in KB like the two read-ahead settings, so a value of 1024 means 1 MB.
advconfig_integer_factory
    g_full_buffer("Load whole files into memory up to this size, in KB", "buffering.fullBufferUpToKB",
                  {0xD770B3F6, 0x1A2F, 0x47CE, {0xA6, 0x64, 0x4B, 0xAC, 0x79, 0x81, 0xAD, 0xA9}},
                  buffering_branch, 2.0, 0, 0);

} // namespace
