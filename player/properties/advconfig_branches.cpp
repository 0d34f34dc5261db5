// The standard branches of the advanced-settings tree. Plug-ins name their
// GUIDs (sdk/config/advconfig.h) as the parents of their own entries, so each is
// registered here once. Root-level branches of priority 0 sort by label;
// General and Debugging follow them.
#include "sdk/config/advconfig_impl.h"

namespace {

advconfig_branch_factory g_decoding("Decoding", advconfig_branch_decoding, advconfig_root_guid, 0);
advconfig_branch_factory g_tagging("Tagging", advconfig_branch_tagging, advconfig_root_guid, 0);
advconfig_branch_factory g_tagging_general("General", advconfig_branch_tagging_general,
                                           advconfig_branch_tagging, 1000);
advconfig_branch_factory g_tools("Tools", advconfig_branch_tools, advconfig_root_guid, 0);
advconfig_branch_factory g_playback("Playback", advconfig_branch_playback, advconfig_root_guid, 0);
advconfig_branch_factory g_display("Display", advconfig_branch_display, advconfig_root_guid, 0);
advconfig_branch_factory g_general("General", advconfig_branch_general, advconfig_root_guid, 2022);
advconfig_branch_factory g_debugging("Debugging", advconfig_branch_debugging, advconfig_root_guid, 0xC0FFEE);
advconfig_branch_factory g_vis("Visualisations", advconfig_branch_vis, advconfig_branch_display, 0);
advconfig_branch_factory g_album_art("Album art", advconfig_branch_album_art, advconfig_branch_display, 50);
advconfig_branch_factory g_album_art_sources("Embedded and external", advconfig_branch_album_art_sources,
                                             advconfig_branch_album_art, 1);

} // namespace
