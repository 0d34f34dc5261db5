// The switch-playlist menu command: its dynamic entries, the identifiers they
// give the playlists, and activation by identifier.
#include "player/playlists/tests/playlist_test_support.h"

#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "sdk/ui/mainmenu.h"

using namespace playlist_test;

namespace {

// Used to pick the command out of all registered menu commands.
constexpr GUID command_id = {0x6BE1CC6A, 0x168A, 0x40B8, {0x93, 0x63, 0x89, 0xF7, 0x58, 0x98, 0x9E, 0xAC}};
// The key of the playlist property that holds a playlist's identifier, as 16 raw bytes.
constexpr GUID switch_id = {0x52655132, 0x8F57, 0x4C56, {0x9A, 0xEE, 0x17, 0x52, 0x5C, 0x67, 0x9A, 0x5D}};

// Copies the structure as it lies in memory, the same layout that stored_id copies back.
std::vector<uint8_t> bytes_of(const GUID& g) {
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), &g, 16);
    return out;
}

class SwitchPlaylistCommand : public fixture {
protected:
    // The command as the program registers it.
    service_ptr_t<mainmenu_commands_v2> commands() {
        // Goes through every registered service factory and makes an instance of each main menu
        // one, since a command's identifier can be asked only of an instance. The count is checked
        // before command 0 is asked for.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
            if (f->get_class_guid() != mainmenu_commands::class_guid) continue;
            service_ptr made;
            f->instance_create(made);
            service_ptr_t<mainmenu_commands_v2> v2;
            if (made->service_query_t(v2) && v2->command_count() == 1 && v2->command_guid(0) == command_id)
                return v2;
        }
        // ADD_FAILURE is used because the fatal assertions cannot stand in a function that returns
        // a value.
        ADD_FAILURE() << "no switch-playlist command";
        return {};
    }
    // The identifiers of the entries, in order, with display flags.
    std::vector<std::pair<GUID, uint32_t>> build() {
        // Building the tree is more than a read: playlists with a missing, malformed or repeated
        // identifier are given a new one, which is stored with them.
        const auto root = commands()->instantiate_dynamic(0);
        std::vector<std::pair<GUID, uint32_t>> out;
        zcl::stringLite name;
        uint32_t flags = 0;
        root->node_display(name, flags);
        EXPECT_EQ(flags, 8u);
        EXPECT_STREQ(name.c_str(), "Switch playlist");
        for (std::size_t i = 0; i < root->child_count(); ++i) {
            const auto node = root->child(i);
            EXPECT_EQ(node->node_type(), mainmenu_node::type_command);
            node->node_display(name, flags);
            out.emplace_back(node->node_guid(), flags);
        }
        return out;
    }
    // The manager writes a property to a stream, so a small writer gathers the bytes. A playlist
    // without the property fails the check below.
    GUID stored_id(std::size_t playlist) {
        struct sink : tamberlyne_io::stream_writer {
            std::string bytes;
            void write(const void* d, std::size_t n, tamberlyne_io::abort_callback&) override {
                bytes.append(static_cast<const char*>(d), n);
            }
        } s;
        EXPECT_TRUE(manager->playlist_get_property(playlist, switch_id, &s, tamberlyne_io::g_abort_dummy));
        GUID g{};
        // Copies only a value of exactly 16 bytes, so a shorter one is not read past its end and
        // leaves the result zeroed.
        if (s.bytes.size() == 16) std::memcpy(&g, s.bytes.data(), 16);
        return g;
    }
};

TEST_F(SwitchPlaylistCommand, CopiedIdentifiersBecomeDistinctAtTheNextBuild) {
    const GUID shared = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    std::vector<stored> playlists = {
        {"a", {}, std::nullopt}, {"b", {}, std::nullopt}, {"c", {}, std::nullopt}};
    // Two playlists share one identifier, as a copied playlist would, and the third holds three
    // bytes, which cannot be one.
    playlists[0].properties[switch_id] = bytes_of(shared);
    playlists[1].properties[switch_id] = bytes_of(shared);
    playlists[2].properties[switch_id] = {1, 2, 3}; // not 16 bytes
    make_over(std::make_unique<memory_playlist_store>(std::move(playlists)));
    manager->set_active_playlist(1);

    const auto entries = build();
    ASSERT_EQ(entries.size(), 3u);
    // The first holder keeps the shared identifier and the later one gets a new one, so an
    // existing reference goes on meaning the first playlist.
    EXPECT_EQ(entries[0].first, shared);
    EXPECT_NE(entries[1].first, shared);
    EXPECT_NE(entries[2].first, entries[1].first);
    EXPECT_NE(entries[2].first, shared);
    EXPECT_EQ(entries[0].second, 0u);
    // Playlist 1 is the active one, and its entry alone carries display flags.
    EXPECT_EQ(entries[1].second, 6u);
    EXPECT_EQ(entries[2].second, 0u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(stored_id(i), entries[i].first);
    // A second build keeps what the first gave.
    EXPECT_EQ(build(), entries);
}

TEST_F(SwitchPlaylistCommand, AnEntryFollowsItsPlaylistAcrossARestartAndAMove) {
    make({{"a", {}}, {"b", {}}, {"c", {}}});
    const auto before = build();
    ASSERT_EQ(before.size(), 3u);

    // The same playlists as the store gives them back, "b" moved to the end.
    std::vector<stored> again;
    // The order 0, 2, 1 gives a, c, b. Each playlist takes the identifier it had before, so b's
    // moves from index 1 to index 2.
    for (std::size_t i : {0u, 2u, 1u}) {
        stored s{std::string(1, char('a' + i)), {}, std::nullopt};
        s.properties[switch_id] = bytes_of(before[i].first);
        again.push_back(std::move(s));
    }
    // The order matters: the core lets go of its services, then the old manager is released, and
    // the config store, dropped by the clear, is registered again before make_over sets up the new
    // manager.
    core.clear();
    manager.release();
    core.add<tlyn::configStore>(store.get());
    make_over(std::make_unique<memory_playlist_store>(std::move(again)));
    // Starts on a, so that the switch to index 2 can be seen.
    manager->set_active_playlist(0);

    const auto after = build();
    EXPECT_EQ(after[2].first, before[1].first);
    EXPECT_TRUE(commands()->execute_dynamic(0, before[1].first, {}));
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    // An identifier that no playlist has is answered with false, and the active playlist stays at
    // 2.
    const GUID unknown = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_FALSE(commands()->execute_dynamic(0, unknown, {}));
    EXPECT_EQ(manager->get_active_playlist(), 2u);

    // Executing the node itself does the same.
    commands()->instantiate_dynamic(0)->child(1)->execute({});
    // After the move the entry at index 1 is c, so running that node makes playlist 1 active.
    EXPECT_EQ(manager->get_active_playlist(), 1u);
}

TEST_F(SwitchPlaylistCommand, CommandNodesHaveNoChildren) {
    make({{"a", {}}});
    const auto node = commands()->instantiate_dynamic(0)->child(0);
    EXPECT_EQ(node->child_count(), 0u);
    // A command node is a leaf, and asking it for a child throws instead of returning null.
    EXPECT_THROW(node->child(0), zcl::exception_invalid_params);
    zcl::stringLite text;
    EXPECT_TRUE(node->node_description(text));
    EXPECT_STREQ(text.c_str(), "Changes the active playlist.");
    const auto c = commands();
    EXPECT_TRUE(c->is_command_dynamic(0));
    const GUID view = {0xF8BE5604, 0x165F, 0x4BB9, {0xB6, 0xA9, 0x15, 0xE5, 0x5E, 0x0E, 0x0D, 0x3A}};
    EXPECT_EQ(c->parent_group(), view);
    // The middle of the 32-bit range, which leaves as much room before the command as after it.
    EXPECT_EQ(c->sort_priority(), 0x80000000u);
}

} // namespace
