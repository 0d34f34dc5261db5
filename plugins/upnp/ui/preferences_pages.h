// The plug-in's two preferences pages under its "UPnP" branch: the streaming
// page (quirk file, protocol log, renderers found) and the remote-control
// page (the hosted renderer's settings and status). Main thread.
#pragma once

#include "sdk/preferences_page.h"

#include <cstdint>
#include <string>

namespace tlyn::UPnP {

inline constexpr GUID upnpBranchGuid = {
    0xACD6CF38, 0xBDAA, 0x45FB, {0x9F, 0x7F, 0x4F, 0x9A, 0x91, 0x7B, 0x01, 0xBA}};
// The branch under which the player also keeps its network credentials page.
inline constexpr GUID upnpBranchParentGuid = {
    0x8FE09CEB, 0x8EF3, 0x4E30, {0xA5, 0xD8, 0x12, 0xEC, 0x55, 0xB3, 0x7A, 0x8D}};
inline constexpr GUID streamingPageGuid = {
    0xADAC7195, 0x7A79, 0x42C1, {0xA0, 0xDA, 0xCD, 0x0D, 0x8A, 0x1A, 0xBF, 0x2E}};
inline constexpr GUID remotePageGuid = {
    0xD32A9390, 0x585A, 0x4E79, {0xA6, 0x17, 0x32, 0x89, 0xEB, 0x93, 0x80, 0x49}};

// What both pages share: served only through instantiate, parent the
// "UPnP" branch, no reset query of their own, sort priority 0.
class upnpPageService : public preferences_page_v3 {
public:
    // A page of the plug-in is never made as a plain window (fatal check).
    platform::window_handle create(platform::window_handle parent) override;
    GUID get_parent_guid() override { return upnpBranchGuid; }
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base&) override { return false; }
    double get_sort_priority() override { return 0.0; }
};

class streamingPageService : public upnpPageService {
public:
    const char* get_name() override { return "Stream to device"; }
    GUID get_guid() override { return streamingPageGuid; }
    // Throws exception_win32 when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

class remotePageService : public upnpPageService {
public:
    const char* get_name() override { return "Remote control"; }
    GUID get_guid() override { return remotePageGuid; }
    // Throws exception_win32 when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// What the remote-control page stores for the text of its port field.
int64_t clampedRendererPort(const std::string& text);

} // namespace tlyn::UPnP
