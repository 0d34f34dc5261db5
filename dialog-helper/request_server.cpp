// The helper's main loop, its line reader and request parser, and the two
// runners that turn a request into a dialog call.
#include "dialog-helper/request_server.h"

#include "dialog-helper/dialog_backend.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"

#include <exception>
#include <string_view>

namespace tam_helper {

namespace {

constexpr std::string_view openCommand = "GetOpenFileName";
constexpr std::string_view saveCommand = "GetSaveFileName";
constexpr std::string_view folderCommand = "BrowseForFolder";

std::optional<std::string> lookup(const requestParameters& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end()) return std::nullopt;
    return found->second;
}

std::string lookupOr(const requestParameters& request, const char* key, const char* fallback) {
    return lookup(request, key).value_or(fallback);
}

bool has(const requestParameters& request, const char* key) {
    return request.find(key) != request.end();
}

std::vector<std::string> listOrNothing(std::optional<std::vector<std::string>> chosen) {
    return chosen ? std::move(*chosen) : std::vector<std::string>{};
}

std::vector<std::string> oneOrNothing(bool confirmed, std::string& chosen) {
    if (!confirmed) return {};
    return {std::move(chosen)};
}

// A line break inside a path would reach the requester as two paths, the
// second one made up by whoever named the file; such a result fails the
// request rather than being passed on.
std::string buildReply(const std::vector<std::string>& paths) {
    std::string reply;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (path.find_first_of("\r\n") != std::string::npos) throw KV::invalid_input();
        reply += path;
        reply += "\r\n";
    }
    reply += "\r\n";
    return reply;
}

std::vector<std::string> runCommand(const std::string& command, const requestParameters& request,
                                    dialogBackend& dialogs) {
    if (command == openCommand) return runFileDialog(request, dialogs, false);
    if (command == saveCommand) return runFileDialog(request, dialogs, true);
    if (command == folderCommand) return runFolderDialog(request, dialogs);
    throw KV::invalid_input();
}

} // namespace

std::string readRequestLine(KV::streamIn& in) {
    return KV::readLine(in, maxLineBytes);
}

requestParameters parseRequest(const std::vector<std::string>& lines) {
    requestParameters request;
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            request[line].clear();
        else
            request[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return request;
}

uint64_t parseHexHandle(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw KV::invalid_input();
        if (value > (~uint64_t(0) >> 4)) throw KV::overflow();
        value = (value << 4) | digit;
    }
    return value;
}

std::vector<std::string> runFileDialog(const requestParameters& request, dialogBackend& dialogs, bool save) {
    const uint64_t owner = parseHexHandle(lookupOr(request, "parent", "0"));
    const std::string types = lookupOr(request, "types", "All files|*.*");
    const std::string defaultTypeText = lookupOr(request, "defaultType", "0");
    const uint32_t defaultType = KV::parse_decimal_checked(defaultTypeText.data(), defaultTypeText.size());
    const auto defaultExtension = lookup(request, "defaultExtension");
    const auto title = lookup(request, "title");
    const auto directory = lookup(request, "directory");

    if (!save && has(request, "multi"))
        return listOrNothing(
            dialogs.getOpenFileNameMulti(owner, types, defaultType, defaultExtension, title, directory));

    std::string fileName = lookupOr(request, "filename", "");
    const bool confirmed = dialogs.getOpenFileName(owner, types, defaultType, defaultExtension, title,
                                                   directory, fileName, save);
    return oneOrNothing(confirmed, fileName);
}

std::vector<std::string> runFolderDialog(const requestParameters& request, dialogBackend& dialogs) {
    const uint64_t owner = parseHexHandle(lookupOr(request, "parent", "0"));
    const std::string title = lookupOr(request, "title", "Browse for Folder");
    const auto directory = lookup(request, "directory");

    // The file-aware dialog is asked for explicitly, so it wins over multi.
    if (const auto withFile = lookup(request, "withFile")) {
        std::string path = directory.value_or("");
        const bool confirmed = dialogs.browseForFolderWithFile(owner, title, path, *withFile);
        return oneOrNothing(confirmed, path);
    }
    if (has(request, "multi")) return listOrNothing(dialogs.browseForFolderEx(owner, title, directory));
    std::string path = directory.value_or("");
    const bool confirmed = dialogs.browseForFolder(owner, title, path);
    return oneOrNothing(confirmed, path);
}

int serveRequests(KV::streamIn& in, KV::streamOut& out, dialogBackend& dialogs) {
    try {
        for (;;) {
            const std::string command = readRequestLine(in);
            if (command.empty()) return exitDone;
            // The whole request is read before the command is looked at: an
            // unknown one fails only once the requester has written all of it.
            std::vector<std::string> lines;
            for (std::string line = readRequestLine(in); !line.empty(); line = readRequestLine(in))
                lines.push_back(std::move(line));
            const std::string reply = buildReply(runCommand(command, parseRequest(lines), dialogs));
            out.write(reply.data(), reply.size());
        }
    } catch (const std::exception&) {
        // The status is the helper's only report of a failure.
        return exitFailed;
    }
}

} // namespace tam_helper
