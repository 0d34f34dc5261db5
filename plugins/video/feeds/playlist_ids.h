// Run-time ids of the player's playlists: a number given to every playlist
// as it is created (or, for those loaded at start, at start-up stage 60),
// kept as the playlist's runtime object so that it moves with the playlist.
// Work that outlives a call (a feed job, an update) keeps the id and looks
// the playlist's index up again when it ends. Ids are not stored and are
// never given twice in one run.
//
// Threads: main thread (the playlist manager's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sdk/service/service.h"

namespace zu::feed {

// The runtime object that carries a playlist's id.
class IdProperty : public service_base {
    TAM_SERVICE_INTERFACE(IdProperty, service_base,
                          {0x06B71ADE, 0x263F, 0x44C9, {0x93, 0xF6, 0xE0, 0x3D, 0xE9, 0x1D, 0xF6, 0x26}})
public:
    int32_t id = 0;
};

// The key of that runtime object.
inline constexpr GUID kIdPropertyKey{
    0xCCB6BAFA, 0xC76E, 0x4674, {0x9E, 0xFA, 0x7C, 0xB3, 0xD4, 0x6E, 0xB8, 0xC9}};

// Gives the playlist at index the next id. Nothing when the playlist
// manager has no runtime objects.
void AssignPlaylistId(std::size_t index);
// The id of the playlist at index; none when it has none.
std::optional<int32_t> GetPlaylistId(std::size_t index);
// The first playlist index whose id is id; none when no playlist carries it.
std::optional<std::size_t> FindPlaylistById(int32_t id);

} // namespace zu::feed
