// The program's own branches of the page tree. A branch shows only when
// some page sits below it.
#include "sdk/preferences_page.h"

namespace tlyn_shell {

namespace {

constexpr GUID tag_writing = {0x7D0334E5, 0xADD7, 0x4FF5, {0x9D, 0xB8, 0xA6, 0x18, 0xB4, 0x82, 0x40, 0x28}};
constexpr GUID tools = {0x627C0767, 0x0793, 0x44F8, {0x80, 0x87, 0xBE, 0x49, 0x34, 0x31, 0x12, 0x82}};
constexpr GUID visualisations = {
    0x494326C8, 0x88FF, 0x4265, {0xB2, 0xB2, 0xE6, 0x47, 0x0B, 0xEE, 0x13, 0xB3}};
constexpr GUID tagging = {0x563107C3, 0xFC7D, 0x4022, {0xA8, 0x72, 0xA8, 0x2A, 0x2B, 0x3F, 0xD5, 0x25}};
// Where the pages of components whose own branch is missing go.
constexpr GUID invalid_component = {
    0x2E8E9647, 0x4174, 0x41B2, {0x9E, 0xC4, 0x91, 0x0B, 0xE1, 0x28, 0x08, 0x2E}};

preferences_branch_factory g_tag_writing(tag_writing, preferences_root_guid, "Tag writing");
preferences_branch_factory g_tools(tools, preferences_root_guid, "Tools");
preferences_branch_factory g_visualisations(visualisations, preferences_root_guid, "Visualisations");
preferences_branch_factory g_tagging(tagging, tools, "Tagging");
preferences_branch_factory g_invalid_component(invalid_component, preferences_root_guid,
                                               "[invalid component]");

} // namespace

} // namespace tlyn_shell
