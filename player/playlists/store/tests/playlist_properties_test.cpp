// Playlist properties: the block they travel in, the manager's operations on
// them, runtime objects, and the property database each playlist keeps.
#include "player/playlists/store/playlist_properties.h"

#include <cstring>
#include <optional>

#include "player/playlists/store/tests/store_test_support.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file.h"

using namespace store_test;

namespace {

// Follows playlist properties through three stages: the byte block they travel in, the manager's
// calls fed from streams in memory, and the rows of each playlist's database. Expected blocks are
// put together by hand from u32(), key_bytes() and entry(), so they do not lean on the writer
// under test. Database tests change something through the manager or the store, call
// save_pending() so that the queued changes are written, and only then query the file. A second
// start() over the same profile shows what outlives the manager. The bytes of this key count up
// from 01 to 10 once written little-endian.
const GUID key_a = {0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
const GUID key_b = {0x11111111, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// The highest first field of the three keys: compared as a signed number it would be -1 and sort
// first, so the order tests would notice.
const GUID key_c = {0xFFFFFFFF, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};

// Reads from bytes; with fail_after set, the read that would pass that many
// bytes fails as a broken file would.
class memory_reader : public tamberlyne_io::stream_reader {
public:
    explicit memory_reader(std::string bytes, std::size_t fail_after = SIZE_MAX)
        : m_bytes(std::move(bytes)), m_fail_after(fail_after) {}
    // Returns fewer bytes than asked for at the end of the data, and 0 once all is read, as a file
    // does.
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        std::size_t n = std::min(bytes, m_bytes.size() - m_at);
        // The bytes before the limit are delivered and counted before the throw, so the caller is
        // left with a half-filled buffer. With "0123456789" and a limit of 3, a read of 10 copies
        // "012" and then fails. The position never passes the limit, so the subtraction cannot
        // wrap.
        if (m_at + n > m_fail_after) {
            n = m_fail_after - m_at;
            std::memcpy(buffer, m_bytes.data() + m_at, n);
            m_at += n;
            throw tamberlyne_io::exception_io("read failed");
        }
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
    std::size_t m_fail_after;
};

class memory_writer : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        bytes_written.append(static_cast<const char*>(buffer), bytes);
    }
    std::string bytes_written;
};

// Built by shifts, so the result is little-endian on any machine: 3 becomes 03 00 00 00.
std::string u32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The first three fields are numbers and go low byte first; the last eight bytes are copied as
// they stand. The result is always 16 bytes.
std::string key_bytes(const GUID& g) {
    std::string out = u32(g.Data1);
    out += std::string{char(g.Data2), char(g.Data2 >> 8), char(g.Data3), char(g.Data3 >> 8)};
    out.append(reinterpret_cast<const char*>(g.Data4), 8);
    return out;
}

// An entry is 16 bytes of key, 4 bytes of size and the data, so entry(key_a, "a") is 21 bytes
// long. The cut positions in the tests below rely on this.
std::string entry(const GUID& g, const std::string& data) {
    return key_bytes(g) + u32(uint32_t(data.size())) + data;
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

playlist_property_map read_block(const std::string& block) {
    memory_reader in(block);
    return playlist_read_property_block(in, tamberlyne_io::g_abort_dummy);
}

TEST(PropertyBlock, WritesEntriesInKeyOrderWithLittleEndianFields) {
    playlist_property_map map;
    // Filled in the order c, a, b, so the sorted output cannot come from the order of insertion.
    map[key_c] = bytes("ccc");
    map[key_a] = bytes("a");
    map[key_b] = {};
    memory_writer out;
    playlist_write_property_block(map, out, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(out.bytes_written, u32(3) + entry(key_a, "a") + entry(key_b, "") + entry(key_c, "ccc"));
    EXPECT_EQ(key_bytes(key_a).substr(0, 4), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(read_block(out.bytes_written), map);
}

TEST(PropertyBlock, ReadsWholeBlocksOrNothing) {
    // 70 bytes: 4 for the count, then entries of 21, 22 and 23. The cut at 4 + 21 + 22 + 5 = 52
    // leaves two whole entries and five bytes of the third key.
    const std::string three = u32(3) + entry(key_a, "a") + entry(key_b, "bb") + entry(key_c, "ccc");
    const struct {
        const char* name;
        std::string block;
        std::size_t properties;
    } cases[] = {
        {"count 0", u32(0), 0},
        {"whole", three, 3},
        {"cut inside the third entry's data", three.substr(0, three.size() - 1), 0},
        {"cut inside the third entry's key", three.substr(0, 4 + 21 + 22 + 5), 0},
        {"cut inside the count", u32(3).substr(0, 2), 0},
        {"a count larger than the entries", u32(9) + entry(key_a, "a"), 0},
        {"a size far beyond the stream", u32(1) + key_bytes(key_a) + u32(0xFFFFFFF0) + "x", 0},
    };
    // Damage anywhere gives an empty map and no exception, even when whole entries came before it;
    // a reader that kept those would return 2 for the cuts in the third entry. The entry claiming
    // 0xFFFFFFF0 bytes has one byte behind it and must end the same way.
    for (const auto& c : cases)
        EXPECT_EQ(read_block(c.block).size(), c.properties) << c.name;
}

TEST(PropertyBlock, ARepeatedKeyKeepsItsLastBytes) {
    // Both entries count toward the 2 in front, so the map may end up smaller than the block's
    // count.
    const playlist_property_map map = read_block(u32(2) + entry(key_a, "old") + entry(key_a, "new"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(key_a), bytes("new"));
}

class Properties : public fixture {
protected:
    // The reader lives only for the call, so the manager must have taken the bytes by the time it
    // returns.
    void set(std::size_t playlist, const GUID& key, const std::string& text) {
        memory_reader in(text);
        manager->playlist_set_property(playlist, key, &in, text.size(), tamberlyne_io::g_abort_dummy);
    }
};

std::string db_rows(const std::string& db) {
    // hex() gives empty text for NULL and for an empty blob alike; typeof() is there to tell the
    // two apart.
    return sqltest::sqlite3Query(db, "SELECT key, hex(data), typeof(data) FROM props ORDER BY key;");
}

TEST_F(Properties, AnEmptyPropertyIsStoredAndReportedPresent) {
    playlist_manager_impl& m = start();
    memory_reader empty("");
    // Size 0 stores a property that exists and is empty, which is not the same as having no
    // property.
    m.playlist_set_property(0, key_b, &empty, 0, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(m.playlist_have_property(0, key_b));
    memory_writer out;
    EXPECT_TRUE(m.playlist_get_property(0, key_b, &out, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(out.bytes_written, "");
    save_pending();
    const std::string db = store->properties_path(store->guid(0));
    // The middle column is empty and the last still says "blob"; a NULL would read "null".
    EXPECT_EQ(db_rows(db), "11111111-2222-4333-8444-555555555555||blob");

    // The new manager can know of the property only from the database, so the empty row must be
    // read back as present.
    playlist_manager_impl& again = start();
    EXPECT_TRUE(again.playlist_have_property(0, key_b));
    EXPECT_FALSE(again.playlist_have_property(0, key_a));
}

TEST_F(Properties, AFailedUpdateLeavesTheOldValueAndItsRow) {
    playlist_manager_impl& m = start();
    set(0, key_a, "old");
    // Writes the row and leaves no save armed, so that an armed timer further down could come only
    // from the failed update.
    save_pending();
    const std::string db = store->properties_path(store->guid(0));
    const std::string before = db_rows(db);
    EXPECT_EQ(before, "04030201-0605-0807-090A-0B0C0D0E0F10|6F6C64|blob");

    // Three of the ten bytes arrive before the failure. They must not replace "old", neither in
    // memory nor in the database.
    memory_reader broken("0123456789", 3);
    EXPECT_THROW(m.playlist_set_property(0, key_a, &broken, 10, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io);
    memory_writer out;
    ASSERT_TRUE(m.playlist_get_property(0, key_a, &out, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(out.bytes_written, "old");
    EXPECT_EQ(timers->armed(), 0u) << "the store was told nothing";
    // Saving once more shows that no half-finished change was queued for later either.
    save_pending();
    EXPECT_EQ(db_rows(db), before);
}

TEST_F(Properties, RemovingAPropertyRemovesItsRow) {
    playlist_manager_impl& m = start();
    set(0, key_a, "a");
    set(0, key_b, "b");
    EXPECT_TRUE(m.playlist_remove_property(0, key_a));
    // The result says whether something was removed: false for a key already gone, and false,
    // without a failure, for a playlist that does not exist.
    EXPECT_FALSE(m.playlist_remove_property(0, key_a));
    EXPECT_FALSE(m.playlist_remove_property(7, key_b));
    // Nothing was saved before this point, so the setting of key_a and its removal are both still
    // queued. They must be applied in the order they were made; the other way round the row would
    // be left behind.
    save_pending();
    EXPECT_EQ(db_rows(store->properties_path(store->guid(0))),
              "11111111-2222-4333-8444-555555555555|62|blob");
}

TEST_F(Properties, LoadingABlockReplacesThePropertiesWithoutTellingTheStore) {
    playlist_manager_impl& m = start();
    set(0, key_a, "a");
    // Disarms the timer that set() started; without this the check for no armed timer would fail
    // whatever the load does.
    save_pending();
    memory_reader block(u32(1) + entry(key_c, "cc"));
    // The block replaces the whole set instead of being merged into it, so key_a, which it does
    // not name, disappears.
    m.playlist_load_properties(0, block, tamberlyne_io::g_abort_dummy);
    EXPECT_FALSE(m.playlist_have_property(0, key_a));
    EXPECT_TRUE(m.playlist_have_property(0, key_c));
    EXPECT_EQ(timers->armed(), 0u);
    memory_writer out;
    m.playlist_store_properties(0, out, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(out.bytes_written, u32(1) + entry(key_c, "cc"));
}

TEST_F(Properties, StoringTheBlockOfAPlaylistThatDoesNotExistIsFatal) {
    playlist_manager_impl& m = start();
    memory_writer out;
    // The call ends the process, so it runs in a child process, and the text is matched against
    // what that child prints to its error output.
    EXPECT_DEATH(m.playlist_store_properties(5, out, tamberlyne_io::g_abort_dummy),
                 "playlist_manager_impl::playlist_store_properties");
}

// Counts the live objects, so the test sees when the last one goes.
class counted final : public counted_object {
public:
    // Counts through a reference to a local variable of the test. Every object must therefore be
    // gone before the test returns, which the final checks for 0 also establish.
    explicit counted(int& live) : m_live(live) { ++m_live; }
    ~counted() override { --m_live; }

private:
    int& m_live;
};

TEST_F(Properties, RuntimeObjectsGoWithTheirPlaylist) {
    playlist_manager_impl& m = start();
    m.create_playlist("second", SIZE_MAX, SIZE_MAX);
    int live = 0;
    m.playlist_set_runtime_object(1, key_a, service_ptr(new counted(live)));
    m.playlist_set_runtime_object(1, key_b, service_ptr(new counted(live)));
    ASSERT_EQ(live, 2);
    // The count goes up to 3 for the new object and back to 2 when the one it replaces is
    // released.
    m.playlist_set_runtime_object(1, key_b, service_ptr(new counted(live)));
    EXPECT_EQ(live, 2) << "replacing releases the older object";
    service_ptr found;
    EXPECT_TRUE(m.playlist_get_runtime_object(1, key_a, found));
    EXPECT_TRUE(m.playlist_have_runtime_object(1, key_b));
    EXPECT_FALSE(m.playlist_have_runtime_object(0, key_b));
    // The lookup gave the test a reference of its own to the object under key_a. Held any longer,
    // it would keep that object alive after its playlist is removed, and the last count would be
    // 1.
    found.release();
    EXPECT_TRUE(m.playlist_remove_runtime_object(1, key_b));
    EXPECT_EQ(live, 1);
    m.remove_playlists(zcl::bit_array_one(1));
    EXPECT_EQ(live, 0);
}

TEST_F(Properties, AFreshDatabaseHoldsExactlyTheTwoTables) {
    playlist_manager_impl& m = start();
    // This question is what loads the properties, and the load is what creates the database;
    // start() alone does not have to.
    EXPECT_FALSE(m.playlist_have_property(0, key_a));
    const std::string db = store->properties_path(store->guid(0));
    ASSERT_TRUE(fs::exists(db)) << "the first load creates it";
    // SQLite keeps the text of the CREATE statement, so this comparison also catches a change of
    // wording or spacing, not only of columns.
    EXPECT_EQ(
        sqltest::sqlite3Query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
        "markers|CREATE TABLE markers (key TEXT UNIQUE PRIMARY KEY NOT NULL, value INTEGER NOT NULL)\n"
        "props|CREATE TABLE props (key TEXT UNIQUE PRIMARY KEY NOT NULL, data BLOB)");
}

TEST_F(Properties, ReplacingAllPropertiesLeavesExactlyTheNewRows) {
    playlist_manager_impl& m = start();
    set(0, key_a, "a");
    save_pending();
    playlist_property_map two;
    two[key_b] = bytes("b");
    two[key_c] = bytes("c");
    // Goes to the store directly, past the manager. The map is the complete new set: the row of
    // key_a has to go although nothing names it for removal.
    store->properties_changed(0, two);
    save_pending();
    const std::string db = store->properties_path(store->guid(0));
    EXPECT_EQ(db_rows(db), "11111111-2222-4333-8444-555555555555|62|blob\n"
                           "FFFFFFFF-2222-4333-8444-555555555556|63|blob");
    // An empty set is a real change that clears the table, not a call with nothing to do.
    store->properties_changed(0, {});
    save_pending();
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT count(*) FROM props;"), "0");
}

TEST_F(Properties, RowsWhoseKeyIsNoIdentifierAreIgnored) {
    playlist_manager_impl& m = start();
    // Makes sure the playlist has its identifier, and so its database path, without loading its
    // properties. The file must not exist yet, or the CREATE TABLE statements below would fail.
    m.get_playlist_count();
    const std::string db = store->properties_path(store->guid(0));
    // The first key is no identifier and must be skipped without spoiling the load. The second is
    // key_b written in braces, a form the reader accepts although the store writes its own keys
    // without them.
    sqltest::sqlite3Query(
        db, "CREATE TABLE props (key TEXT UNIQUE PRIMARY KEY NOT NULL, data BLOB);"
            "INSERT INTO props VALUES ('focus', x'01');"
            "INSERT INTO props VALUES ('{11111111-2222-4333-8444-555555555555}', x'0203');"
            "CREATE TABLE markers (key TEXT UNIQUE PRIMARY KEY NOT NULL, value INTEGER NOT NULL);");
    memory_writer out;
    EXPECT_TRUE(m.playlist_get_property(0, key_b, &out, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(out.bytes_written, "\x02\x03");
    memory_writer block;
    m.playlist_store_properties(0, block, tamberlyne_io::g_abort_dummy);
    // The count in front is 1, so the skipped row is left out of the block altogether.
    EXPECT_EQ(block.bytes_written, u32(1) + entry(key_b, "\x02\x03"));
}

TEST_F(Properties, ADatabaseThatIsNoDatabaseIsSetAside) {
    playlist_manager_impl& m = start();
    m.get_playlist_count();
    const std::string db = store->properties_path(store->guid(0));
    const std::string junk(4096, 'x');
    // Written before anything has loaded the properties, so the load that follows meets the junk
    // and not an open database.
    write_bytes(db, junk);
    // A damaged file reads as a playlist without properties, and the caller sees no exception.
    EXPECT_FALSE(m.playlist_have_property(0, key_a));
    EXPECT_EQ(m.playlist_get_focus_item(0), SIZE_MAX);
    // The old bytes are kept unchanged beside a new, working database, so nothing is destroyed by
    // opening it.
    EXPECT_EQ(read_bytes(db + ".bad"), junk);
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "markers\nprops");
}

TEST_F(Properties, ANullStreamWithBytesToMoveIsRefused) {
    playlist_manager_impl& m = start();
    // Two bytes are promised and there is nowhere to read them from. The call must fail before it
    // creates the property, as the next check shows.
    EXPECT_THROW(m.playlist_set_property(0, key_a, nullptr, 2, tamberlyne_io::g_abort_dummy),
                 zcl::exception_invalid_params);
    EXPECT_FALSE(m.playlist_have_property(0, key_a));
    // With no bytes to move the stream is not needed, so null is accepted here, and again below
    // when the empty property is read back.
    m.playlist_set_property(0, key_a, nullptr, 0, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(m.playlist_get_property(0, key_a, nullptr, tamberlyne_io::g_abort_dummy));
    set(0, key_b, "b");
    // The same call with one byte to hand over must throw; returning true would hide that the byte
    // was lost.
    EXPECT_THROW(m.playlist_get_property(0, key_b, nullptr, tamberlyne_io::g_abort_dummy),
                 zcl::exception_invalid_params);
    EXPECT_THROW(m.playlist_save_properties(0, nullptr, tamberlyne_io::g_abort_dummy),
                 zcl::exception_invalid_params);
}

TEST_F(Properties, ARestoredPlaylistGetsItsPropertiesBackButNotItsRuntimeObjects) {
    playlist_manager_impl& m = start();
    m.create_playlist("kept", SIZE_MAX, SIZE_MAX);
    set(1, key_a, "a");
    int live = 0;
    m.playlist_set_runtime_object(1, key_b, service_ptr(new counted(live)));
    // Puts the property into the database of the playlist about to be removed, under its present
    // identifier.
    save_pending();
    const GUID removed_id = m.playlist_get_guid(1);
    ASSERT_TRUE(m.remove_playlists(zcl::bit_array_one(1)));
    // Runtime objects are dropped at the removal itself, although the playlist still waits in the
    // recycler.
    EXPECT_EQ(live, 0);
    ASSERT_EQ(m.recycler_get_count(), 1u);

    m.recycler_restore(0);
    ASSERT_EQ(m.get_playlist_count(), 2u);
    memory_writer out;
    EXPECT_TRUE(m.playlist_get_property(1, key_a, &out, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(out.bytes_written, "a");
    EXPECT_FALSE(m.playlist_have_runtime_object(1, key_b));
    EXPECT_NE(m.playlist_get_guid(1), removed_id) << "a restored playlist is a new one to the store";
    save_pending();
    // The restored playlist has a new identifier and hence a new database file, so its properties
    // must be written again in full. Restoring them in memory alone would pass the checks above
    // and fail here.
    EXPECT_EQ(db_rows(store->properties_path(m.playlist_get_guid(1))),
              "04030201-0605-0807-090A-0B0C0D0E0F10|61|blob");

    playlist_manager_impl& again = start();
    EXPECT_TRUE(again.playlist_have_property(1, key_a));
}

TEST_F(Properties, ANewPlaylistTakesThePropertiesOfItsBlock) {
    playlist_manager_impl& m = start();
    const std::string block = u32(2) + entry(key_a, "a") + entry(key_c, "cc");
    const struct {
        const char* name;
        std::optional<std::string> stream;
        std::string expected;
    } cases[] = {
        {"whole", block, u32(2) + entry(key_a, "a") + entry(key_c, "cc")},
        {"cut short", block.substr(0, block.size() - 1), u32(0)},
        {"no stream", std::nullopt, u32(0)},
    };
    for (const auto& c : cases) {
        // Optional, so that the last case can pass a null pointer where the others pass a stream.
        std::optional<memory_reader> in;
        if (c.stream) in.emplace(*c.stream);
        // A block cut short costs the playlist its properties but not its existence: the playlist
        // is created in all three cases.
        const std::size_t made = m.create_playlist_ex(c.name, SIZE_MAX, SIZE_MAX, metadb_handle_list_t(),
                                                      in ? &*in : nullptr, tamberlyne_io::g_abort_dummy);
        ASSERT_NE(made, SIZE_MAX) << c.name;
        memory_writer out;
        m.playlist_store_properties(made, out, tamberlyne_io::g_abort_dummy);
        EXPECT_EQ(out.bytes_written, c.expected) << c.name;
    }
    save_pending();
    // The playlist of start() is at index 0, so the cases are at 1, 2 and 3, which also explains
    // the 4 playlists counted after the restart.
    EXPECT_EQ(db_rows(store->properties_path(m.playlist_get_guid(1))),
              "04030201-0605-0807-090A-0B0C0D0E0F10|61|blob\nFFFFFFFF-2222-4333-8444-555555555556|6363|blob");

    playlist_manager_impl& again = start();
    ASSERT_EQ(again.get_playlist_count(), 4u);
    EXPECT_TRUE(again.playlist_have_property(1, key_c));
    // The playlist made from the cut block stays without properties after a restart too; key_a
    // came whole in that block and still must not have been stored.
    EXPECT_FALSE(again.playlist_have_property(2, key_a));
}

TEST_F(Properties, IdentifiersStayWithTheirPlaylists) {
    playlist_manager_impl& m = start();
    m.create_playlist("second", SIZE_MAX, SIZE_MAX);
    const GUID first = m.playlist_get_guid(0), second = m.playlist_get_guid(1);
    EXPECT_NE(first, GUID{});
    EXPECT_NE(first, second);
    // Index 2 is one past the last playlist. Out of range gives the all-zero identifier, which the
    // first check shows a real playlist does not have.
    EXPECT_EQ(m.playlist_get_guid(2), GUID{});
    EXPECT_EQ(m.playlist_get_guid(SIZE_MAX), GUID{});

    // Position 0 takes the playlist that was at 1 and the other way round; each identifier must
    // move along with its playlist.
    const std::size_t order[] = {1, 0};
    ASSERT_TRUE(m.reorder_playlists(order, 2));
    EXPECT_EQ(m.find_playlist_by_guid(second), 0u);
    EXPECT_EQ(m.find_playlist_by_guid(first), 1u);
    EXPECT_EQ(m.find_playlist_by_guid(key_a), SIZE_MAX);

    // No save is requested before this start, so the new order has to reach the index by itself.
    playlist_manager_impl& again = start();
    EXPECT_EQ(again.find_playlist_by_guid(second), 0u) << "a fresh start finds the identifier first";
    EXPECT_EQ(again.playlist_get_guid(1), first);
}

} // namespace
