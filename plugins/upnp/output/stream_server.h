// The HTTP servers from which renderers pull the renderer streams: one per
// local listen address, serving any number of registered streams, each under
// a GUID that is new at every registration, in the container the URL names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlyn::UPnP {

class rendererStream;

struct streamRegistration {
    // The server's base URL, "/" and the GUID text.
    std::string url;
    // "/" and the GUID text.
    std::string prefix;
};

// Registers the stream with the server of the listen address (made and
// started when needed) under a new GUID; an earlier GUID of the stream on
// that server stops being served. Throws "Shutting down!" after
// shutdownStreamServers, and the server's network_error when it cannot
// listen.
streamRegistration registerStream(rendererStream* stream, const std::vector<uint8_t>& listenAddress);
// Drops the stream from every server; a server left with no stream stops
// listening.
void unregisterStream(rendererStream* stream);
// Destroys every server; later registrations fail.
void shutdownStreamServers();

} // namespace tlyn::UPnP
