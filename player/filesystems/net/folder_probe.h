// Testing a typed network folder in the background: which form of its URL
// can be listed (a plain http or https URL is tried in its WebDAV form
// first), whether it needs credentials, and how many files and subfolders it
// holds. Reports reach the caller's callback on the main thread.
#pragma once

#include <memory>

#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tlyn {

// What the caller of beginFolderProbe receives, on the main thread.
class library_probe_callback {
public:
    virtual ~library_probe_callback() = default;
    // The folder works under this URL (without the credentials that were
    // added for the probe).
    virtual void on_probe_success(const string::ptr& path) = 0;
    virtual void on_probe_status(const char* text) = 0;
    virtual void on_probe_failure(const char* text) = 0;
    // The server refused the credentials or asked for some.
    virtual void on_probe_credentials() = 0;
};

// Starts the probe of path with the optional user and password (null or
// empty for none). A path that is no network URL is reported invalid at once
// and gives an empty pointer; else the first status line is reported before
// the return, and releasing the returned handle ends the probe without any
// further report. flags are reserved. Main thread.
service_ptr beginFolderProbe(const char* path, const char* user, const char* password,
                             std::shared_ptr<library_probe_callback> callback, unsigned flags);

} // namespace tlyn
