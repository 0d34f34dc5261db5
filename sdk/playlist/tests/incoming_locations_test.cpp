// What command-line and shell input hands to the playlist layer: whichever of
// the list or the text was taken last.
#include <gtest/gtest.h>

#include "sdk/playlist/playlist_incoming.h"

namespace {

TEST(IncomingLocations, TheLastTakenFormIsHandedOn) {
    incoming_locations text_last;
    text_last.take_list({"/a.flac", "/b.flac"});
    text_last.take_text("http://radio.example/s");
    EXPECT_EQ(text_last.locations(), (std::vector<std::string>{"http://radio.example/s"}));

    incoming_locations list_last;
    list_last.take_text("/x.flac");
    list_last.take_list({"/a.flac", "/b.flac"});
    list_last.take_list({"/c.flac"});
    EXPECT_EQ(list_last.locations(), (std::vector<std::string>{"/c.flac"}));

    incoming_locations empty_text;
    empty_text.take_text(nullptr);
    EXPECT_EQ(empty_text.locations(), (std::vector<std::string>{""}));
}

} // namespace
