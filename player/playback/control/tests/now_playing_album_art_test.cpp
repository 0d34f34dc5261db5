// The now-playing album-art service over the picture a decoder hands over:
// what listeners hear, and what current() answers for which track.
#include "player/playback/control/now_playing_album_art_manager.h"

#include "sdk/ui/album_art.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

// A stream's front cover, as a decoder hands it over with the track's
// information.
class front_cover : public album_art_extractor_instance {
public:
    // The bytes are taken by value and moved in, so the cover owns its picture for as long as the
    // album-art service keeps the object.
    explicit front_cover(std::string bytes) : m_bytes(std::move(bytes)) {}
    // Any kind of picture but the front cover is answered with the exception, not with a null
    // block.
    tlyn::memBlock::ptr query(const GUID& what, abort_callback&) override {
        if (what != album_art_ids::cover_front) throw exception_album_art_not_found();
        return tlyn::makeMemBlock(m_bytes.data(), m_bytes.size());
    }

private:
    std::string m_bytes;
};

// Each notification becomes a string, with "none" for a null picture, so one comparison of heard
// checks both how many arrived and what they held.
class picture_log : public now_playing_album_art_notify {
public:
    void on_album_art(const tlyn::memBlock::ptr& picture) override {
        heard.push_back(picture.is_valid()
                            ? std::string(static_cast<const char*>(picture->data()), picture->size())
                            : "none");
    }
    std::vector<std::string> heard;
};

std::string bytes_of(const tlyn::memBlock::ptr& picture) {
    return picture.is_valid() ? std::string(static_cast<const char*>(picture->data()), picture->size())
                              : "none";
}

class NowPlayingAlbumArt : public ControlFixture {};

} // namespace

// Pictures are pushed through the callbacks object by hand, without a decoder, so the playback
// events around them have to be sent by hand too.
TEST_F(NowPlayingAlbumArt, AStreamPictureReachesListenersAndCountsOnlyForItsTrack) {
    make({{}});
    now_playing_album_art_notify_manager& art = tlyn::now_playing_album_art_service();
    picture_log listener;
    art.add(&listener);
    EXPECT_EQ(bytes_of(art.current()), "none");

    // A track has to count as playing before a picture is handed over; with nothing playing it
    // would not be held.
    callbacks().on_playback_starting(playback_control::track_command_play, false);
    callbacks().on_playback_new_track(track("/m/stream.mp3"));
    EXPECT_EQ(bytes_of(art.current()), "none");
    callbacks().dynamic_track_info(new service_impl_t<front_cover>("JPEG one"));
    EXPECT_EQ(listener.heard, std::vector<std::string>{"JPEG one"});
    EXPECT_EQ(bytes_of(art.current()), "JPEG one");

    // The next track brought no picture of its own.
    callbacks().on_playback_new_track(track("/m/next.flac"));
    // The old picture is gone without a new one arriving, so "JPEG one" is not shown for
    // next.flac.
    EXPECT_EQ(bytes_of(art.current()), "none");

    // The listener lives on the stack and is registered by address, so it is removed before the
    // test ends.
    art.remove(&listener);
    callbacks().dynamic_track_info(new service_impl_t<front_cover>("JPEG two"));
    // Still 1: neither the track change nor "JPEG two" added an entry, while current() below has
    // moved on without a listener.
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(bytes_of(art.current()), "JPEG two");
    callbacks().on_playback_stop(playback_control::stop_reason_user);
    EXPECT_EQ(bytes_of(art.current()), "none");
}
