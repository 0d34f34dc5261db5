// The portal backend: builds the file chooser's calls, waits for each
// request's Response signal and turns the chosen URIs into paths.
#include "dialog-helper/portal_backend.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace tam_helper {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* chooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* requestPathPrefix = "/org/freedesktop/portal/desktop/request/";

// Response codes of a portal request.
constexpr uint32_t responseConfirmed = 0;
constexpr uint32_t responseCancelled = 1;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("desktop portal: " + what);
}

void check(int r, const char* what) {
    if (r < 0) fail(std::string(what) + ": " + std::strerror(-r));
}

struct messageRef {
    messageRef() = default;
    messageRef(const messageRef&) = delete;
    messageRef& operator=(const messageRef&) = delete;
    ~messageRef() { sd_bus_message_unref(message); }
    sd_bus_message* message = nullptr;
};

struct fileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A description without its patterns (an odd last part) names no filter.
std::vector<fileFilter> parseFilters(const std::string& types) {
    const std::vector<std::string> parts = split(types, '|');
    std::vector<fileFilter> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        fileFilter filter{parts[i], {}};
        for (std::string& pattern : KV::splitTrimmed(parts[i + 1], ";")) {
            // "Any name with any extension" means any name: a plain glob
            // would ask for a dot in it.
            filter.patterns.push_back(pattern == "*.*" ? "*" : std::move(pattern));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::string parentWindow(uint64_t owner) {
    if (owner == 0) return "";
    char text[24];
    std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(owner));
    return text;
}

std::string pathFromUri(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return uri;
    std::string_view rest = std::string_view(uri).substr(scheme.size());
    if (rest.substr(0, 10) == "localhost/") rest.remove_prefix(9);
    // A host other than this machine is a remote location, passed on as is.
    if (rest.empty() || rest[0] != '/') return uri;
    return KV::urlDecode(rest);
}

// Option dictionary entries: a key and a value of one signature.
void openOption(sd_bus_message* m, const char* key, const char* signature) {
    check(sd_bus_message_open_container(m, 'e', "sv"), "option");
    check(sd_bus_message_append(m, "s", key), "option");
    check(sd_bus_message_open_container(m, 'v', signature), "option");
}

void closeOption(sd_bus_message* m) {
    check(sd_bus_message_close_container(m), "option");
    check(sd_bus_message_close_container(m), "option");
}

void appendStringOption(sd_bus_message* m, const char* key, const std::string& value) {
    openOption(m, key, "s");
    check(sd_bus_message_append(m, "s", value.c_str()), "option");
    closeOption(m);
}

void appendTrueOption(sd_bus_message* m, const char* key) {
    openOption(m, key, "b");
    check(sd_bus_message_append(m, "b", 1), "option");
    closeOption(m);
}

// The portal takes folders as NUL-terminated bytes, not as text.
void appendPathOption(sd_bus_message* m, const char* key, const std::string& path) {
    openOption(m, key, "ay");
    check(sd_bus_message_append_array(m, 'y', path.c_str(), path.size() + 1), "option");
    closeOption(m);
}

void appendFilter(sd_bus_message* m, const fileFilter& filter) {
    check(sd_bus_message_open_container(m, 'r', "sa(us)"), "filter");
    check(sd_bus_message_append(m, "s", filter.name.c_str()), "filter");
    check(sd_bus_message_open_container(m, 'a', "(us)"), "filter");
    constexpr uint32_t globPattern = 0;
    for (const std::string& pattern : filter.patterns)
        check(sd_bus_message_append(m, "(us)", globPattern, pattern.c_str()), "filter");
    check(sd_bus_message_close_container(m), "filter");
    check(sd_bus_message_close_container(m), "filter");
}

void appendFilters(sd_bus_message* m, const std::vector<fileFilter>& filters, uint32_t defaultType) {
    if (filters.empty()) return;
    openOption(m, "filters", "a(sa(us))");
    check(sd_bus_message_open_container(m, 'a', "(sa(us))"), "filters");
    for (const fileFilter& filter : filters)
        appendFilter(m, filter);
    check(sd_bus_message_close_container(m), "filters");
    closeOption(m);
    if (defaultType >= 1 && defaultType <= filters.size()) {
        openOption(m, "current_filter", "(sa(us))");
        appendFilter(m, filters[defaultType - 1]);
        closeOption(m);
    }
}

// The chosen URIs of a Response's results, in the portal's order.
std::vector<std::string> readUris(sd_bus_message* m) {
    std::vector<std::string> uris;
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "response");
    for (;;) {
        const int r = sd_bus_message_enter_container(m, 'e', "sv");
        check(r, "response");
        if (r == 0) break;
        const char* key = nullptr;
        check(sd_bus_message_read(m, "s", &key), "response");
        if (std::strcmp(key, "uris") == 0) {
            check(sd_bus_message_enter_container(m, 'v', "as"), "response uris");
            char** list = nullptr;
            check(sd_bus_message_read_strv(m, &list), "response uris");
            for (char** item = list; item && *item; ++item) {
                uris.emplace_back(*item);
                std::free(*item);
            }
            std::free(list);
            check(sd_bus_message_exit_container(m), "response uris");
        } else {
            check(sd_bus_message_skip(m, "v"), "response");
        }
        check(sd_bus_message_exit_container(m), "response");
    }
    return uris;
}

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

// How long poll may sleep before sd-bus has work of its own (for example a
// method call's time-out); -1 when it has none.
int busTimeoutMs(sd_bus* bus) {
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    const uint64_t now = monotonicMicroseconds();
    if (until <= now) return 0;
    const uint64_t ms = (until - now + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits for the Response signal of one request object. The match is made
// before the request is sent, so an answer that comes at once is not lost.
class responseWatch {
public:
    responseWatch(sd_bus* bus, const std::string& path) : bus_(bus) { watch(path); }
    ~responseWatch() {
        sd_bus_slot_unref(slot_);
        sd_bus_message_unref(response_);
    }
    responseWatch(const responseWatch&) = delete;
    responseWatch& operator=(const responseWatch&) = delete;

    // A portal that names the request object differently from the path it
    // was asked for is followed to its own path.
    void watch(const std::string& path) {
        sd_bus_slot_unref(slot_);
        slot_ = nullptr;
        path_ = path;
        // Only the portal may answer: another program on the bus could
        // otherwise hand the requester paths the user never chose.
        check(sd_bus_match_signal(bus_, &slot_, portalName, path_.c_str(), requestInterface, "Response",
                                  onResponse, this),
              "watching the request");
    }
    const std::string& path() const { return path_; }
    sd_bus_message* response() const { return response_; }

private:
    static int onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<responseWatch*>(userdata);
        if (self->response_ == nullptr) self->response_ = sd_bus_message_ref(m);
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* slot_ = nullptr;
    sd_bus_message* response_ = nullptr;
    std::string path_;
};

// Tells the portal to take the dialog down. Nobody waits for the answer: the
// helper is about to end.
void closeRequest(sd_bus* bus, const std::string& path) {
    messageRef call;
    if (sd_bus_message_new_method_call(bus, &call.message, portalName, path.c_str(), requestInterface,
                                       "Close") < 0)
        return;
    sd_bus_message_set_expect_reply(call.message, 0);
    if (sd_bus_send(bus, call.message, nullptr) >= 0) sd_bus_flush(bus);
}

// The object path the portal gives a request made with `token` by this
// connection: the unique name without ":" and with "." as "_".
std::string requestPath(sd_bus* bus, const std::string& token) {
    const char* unique = nullptr;
    check(sd_bus_get_unique_name(bus, &unique), "unique name");
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.') c = '_';
    return requestPathPrefix + sender + "/" + token;
}

std::string nextToken() {
    static unsigned counter = 0;
    return "tamHelper" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A dialog of one choice: false when cancelled or when nothing was chosen.
bool takeFirst(const std::optional<std::vector<std::string>>& chosen, std::string& out) {
    if (!chosen || chosen->empty()) return false;
    out = chosen->front();
    return true;
}

} // namespace

struct portalBackend::dialogRequest {
    bool save = false;
    uint64_t owner = 0;
    std::string title;
    bool multiple = false;
    bool directory = false;
    std::string types;
    uint32_t defaultType = 0;
    std::string currentFolder; // empty: the portal's choice
    std::string currentName;   // save dialogs only; empty: none
};

class portalBackend::connection {
public:
    connection() { check(sd_bus_open_user(&bus), "connecting to the session bus"); }
    ~connection() { sd_bus_flush_close_unref(bus); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    sd_bus* bus = nullptr;
};

portalBackend::portalBackend(int requesterFd) : requesterFd_(requesterFd) {}

portalBackend::~portalBackend() = default;

std::optional<std::vector<std::string>> portalBackend::run(const dialogRequest& request) {
    if (!bus_) bus_ = std::make_unique<connection>();
    sd_bus* bus = bus_->bus;

    const std::string token = nextToken();
    responseWatch watch(bus, requestPath(bus, token));

    messageRef call;
    check(sd_bus_message_new_method_call(bus, &call.message, portalName, portalPath, chooserInterface,
                                         request.save ? "SaveFile" : "OpenFile"),
          "call");
    sd_bus_message* m = call.message;
    check(sd_bus_message_append(m, "ss", parentWindow(request.owner).c_str(), request.title.c_str()), "call");
    check(sd_bus_message_open_container(m, 'a', "{sv}"), "options");
    appendStringOption(m, "handle_token", token);
    if (request.multiple) appendTrueOption(m, "multiple");
    if (request.directory) appendTrueOption(m, "directory");
    appendFilters(m, parseFilters(request.types), request.defaultType);
    if (!request.currentFolder.empty()) appendPathOption(m, "current_folder", request.currentFolder);
    if (!request.currentName.empty()) appendStringOption(m, "current_name", request.currentName);
    check(sd_bus_message_close_container(m), "options");

    // No portal on the bus is a failure the requester must see, never a
    // dialog the user seemingly cancelled.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    messageRef reply;
    const int r = sd_bus_call(bus, m, 0, &error, &reply.message);
    if (r < 0) {
        const std::string text = error.message ? error.message : std::strerror(-r);
        sd_bus_error_free(&error);
        fail(text);
    }
    const char* handle = nullptr;
    check(sd_bus_message_read(reply.message, "o", &handle), "request handle");
    if (watch.path() != handle) watch.watch(handle);

    // The user may take as long as they like; only a broken connection or a
    // requester that went away ends the wait early.
    while (watch.response() == nullptr) {
        const int processed = sd_bus_process(bus, nullptr);
        check(processed, "connection lost");
        if (processed > 0) continue;
        if (!sd_bus_is_open(bus)) fail("connection lost");
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {requesterFd_, 0, 0}};
        const nfds_t count = requesterFd_ >= 0 ? 2 : 1;
        if (::poll(fds, count, busTimeoutMs(bus)) < 0) {
            if (errno == EINTR) continue;
            KV::throwLastError();
        }
        if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            closeRequest(bus, watch.path());
            throw KV::file_access_error("the requester has gone");
        }
    }

    sd_bus_message* response = watch.response();
    uint32_t code = 0;
    check(sd_bus_message_read(response, "u", &code), "response");
    if (code == responseCancelled) return std::nullopt;
    if (code != responseConfirmed) fail("the dialog ended without an answer");
    std::vector<std::string> paths;
    for (const std::string& uri : readUris(response))
        paths.push_back(pathFromUri(uri));
    return paths;
}

bool portalBackend::getOpenFileName(uint64_t owner, const std::string& types, uint32_t defaultType,
                                    const std::optional<std::string>&,
                                    const std::optional<std::string>& title,
                                    const std::optional<std::string>& directory, std::string& fileName,
                                    bool save) {
    dialogRequest request;
    request.save = save;
    request.owner = owner;
    request.title = title.value_or("");
    request.types = types;
    request.defaultType = defaultType;
    request.currentFolder = directory.value_or("");
    if (save) request.currentName = fileName;
    return takeFirst(run(request), fileName);
}

std::optional<std::vector<std::string>> portalBackend::getOpenFileNameMulti(
    uint64_t owner, const std::string& types, uint32_t defaultType, const std::optional<std::string>&,
    const std::optional<std::string>& title, const std::optional<std::string>& directory) {
    dialogRequest request;
    request.owner = owner;
    request.title = title.value_or("");
    request.multiple = true;
    request.types = types;
    request.defaultType = defaultType;
    request.currentFolder = directory.value_or("");
    return run(request);
}

bool portalBackend::browseForFolder(uint64_t owner, const std::string& title, std::string& path) {
    dialogRequest request;
    request.owner = owner;
    request.title = title;
    request.directory = true;
    request.currentFolder = path;
    return takeFirst(run(request), path);
}

std::optional<std::vector<std::string>>
portalBackend::browseForFolderEx(uint64_t owner, const std::string& title,
                                 const std::optional<std::string>& directory) {
    dialogRequest request;
    request.owner = owner;
    request.title = title;
    request.directory = true;
    request.multiple = true;
    request.currentFolder = directory.value_or("");
    return run(request);
}

bool portalBackend::browseForFolderWithFile(uint64_t owner, const std::string& title, std::string& path,
                                            const std::string& withFile) {
    dialogRequest request;
    request.save = true;
    request.owner = owner;
    request.title = title;
    request.currentFolder = path;
    request.currentName = withFile;
    return takeFirst(run(request), path);
}

} // namespace tam_helper
