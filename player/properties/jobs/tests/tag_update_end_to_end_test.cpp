// The dialog core over real FLAC files made here by sox and flac, tagged and
// given pictures by metaflac, with the track database's own I/O service, its
// store and the real file lock manager: loading, writing fields and pictures
// through the tag-update task, rewriting, optimizing after a write, removing
// tags, and closing after a write. metaflac reads the files back.
//
// The files' tags are read by a small FLAC format of this test, on TagLib,
// and written by the standard input component's FLAC tag processor, the one
// the program writes FLAC tags with; the pictures go through that
// component's reader and editor.
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/properties/dialog/properties_commands.h"
#include "player/properties/dialog/properties_window.h"
#include "player/properties/fields/value_editor.h"
#include "player/properties/jobs/apply_job.h"
#include "player/properties/jobs/art_load.h"
#include "player/properties/jobs/load_job.h"
#include "player/properties/jobs/optimize_job.h"
#include "player/properties/provider/track_property_provider_std.h"
#include "player/properties/tabs/artwork_tab.h"
#include "player/properties/tabs/tab_list_base.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/user_interface.h"

#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "player/properties/tests/support/imaging_env.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/input/input.h"
#include "sdk/ui/album_art.h"

#include <gtest/gtest.h>

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace MultiProperties;
using imaging_test::make;
using imaging_test::run;
using tamberlyne_io::abort_callback;

namespace {

// Takes either form of path: the prefix is dropped when the string starts with it, and a plain
// path comes back unchanged. Giving rfind the position 0 makes it a test of the start alone.
std::string native(const std::string& path) {
    return path.rfind("file://", 0) == 0 ? path.substr(7) : path;
}

// A FLAC file's Vorbis comments as the track's fields, read on open and
// written on commit.
class flac_tags : public input_info_writer_v2 {
public:
    explicit flac_tags(const std::string& path) : m_path(native(path)) {
        // Checked before TagLib opens the file, because an invalid TagLib file does not say why. A
        // missing file and an unreadable one thus become different exceptions, and errno is read
        // before another call can change it.
        if (::access(m_path.c_str(), R_OK) != 0) {
            if (errno == ENOENT) throw tamberlyne_io::exception_io_not_found();
            throw tamberlyne_io::exception_io_denied();
        }
        TagLib::FLAC::File file(m_path.c_str());
        if (!file.isValid()) throw tamberlyne_io::exception_io_data();
        if (const TagLib::AudioProperties* p = file.audioProperties()) {
            // TagLib gives milliseconds and the info holds seconds, so the 5-second test sound
            // comes out as about 5.0.
            m_info.set_duration(p->lengthInMilliseconds() / 1000.0);
            m_info.set_info_number("samplerate", p->sampleRate());
            m_info.set_info_number("channels", p->channels());
            m_info.set_info_number("bitrate", p->bitrate());
        }
        m_info.replace_info_field("codec", "FLAC");
        // The false argument asks TagLib not to create a comment block; a file without one gives
        // null and a track without fields. Values are appended one by one, so two ARTIST comments
        // become one field with two values.
        if (TagLib::Ogg::XiphComment* comment = file.xiphComment(false))
            for (const auto& [name, values] : comment->fieldListMap())
                for (const TagLib::String& value : values)
                    m_info.append_meta_field(name.toCString(true), value.toCString(true));
    }
    // A file is one track, whose subsong is 0. Reading or updating another subsong throws instead
    // of quietly using this one.
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_data();
        info.copy_from(m_info);
    }
    // Asks the file system on each call, so the size and time after a commit are the new ones. The
    // nanoseconds let two writes within one second be told apart.
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0) throw tamberlyne_io::exception_io_not_found();
        return {static_cast<uint64_t>(st.st_size),
                tamberlyne_io::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
    }
    // Changes the copy in memory; the file is touched by commit. The tag fields are taken over and
    // the technical ones, such as codec and duration, stay as read from the file.
    void update_info(uint32_t subsong, const file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_data();
        m_info.copy_meta_fields_from(info);
        m_dirty = true;
    }
    void commit(abort_callback& abort) override {
        // Without a change the file is not opened for writing, so its contents and time stay as
        // they are.
        if (!m_dirty) return;
        if (::access(m_path.c_str(), W_OK) != 0) throw tamberlyne_io::exception_io_denied();
        tamberlyne_io::file_ptr file;
        // This mode opens a file that is already there and does not create one, so a file removed
        // since it was read makes the commit fail and does not come back empty.
        tamberlyne_io::filesystem::g_open(file, m_path.c_str(), tamberlyne_io::open_mode_write_existing,
                                          abort);
        service_ptr_t<tag_processor_flac> writer = new service_impl_t<input_std::tag_processor_flac_impl>();
        writer->write(file, m_info, abort);
        // Reached when the write has returned. If it throws, the flag stays set and another commit
        // tries again.
        m_dirty = false;
    }
    // Builds an info with the technical fields and no tags, then writes it. The flag has to be
    // raised before commit, which would otherwise return without touching the file.
    void strip_tags(abort_callback& abort) override {
        file_info_impl none;
        none.copy_info_fields_from(m_info);
        m_info = none;
        m_dirty = true;
        commit(abort);
    }

private:
    std::string m_path;
    file_info_impl m_info;
    bool m_dirty = false;
};

// Picks by the class asked for: picture extractors and editors come from the standard component,
// info readers and writers are flac_tags, and anything else is unsupported. Exceptions from the
// flac_tags constructor pass through to the caller, which is how a missing or unreadable file
// becomes a load error.
class flac_inputs : public input_manager_v2 {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback& abort, GUID*) override {
        const std::string p(path);
        // Pictures through the standard input component's reader and editor.
        if (cls == album_art_extractor_instance::class_guid) {
            service_ptr_t<album_art_extractor> extractor;
            if (!album_art_extractor_find_for_path(extractor, path))
                throw exception_album_art_unsupported_format();
            out = extractor->open(hint, path, abort);
            return;
        }
        if (cls == album_art_editor_instance::class_guid) {
            service_ptr_t<album_art_editor> editor;
            if (!album_art_editor_find_for_path(editor, path)) throw exception_album_art_unsupported_format();
            out = editor->open(hint, path, abort);
            return;
        }
        const bool info = cls == input_info_reader::class_guid || cls == input_info_writer::class_guid ||
                          cls == input_info_writer_v2::class_guid;
        // The length is tested first, because size() - 5 would wrap around for a shorter path. The
        // comparison is case-sensitive and looks at the very end, so "b.flac.away" is not
        // accepted.
        if (!info || p.size() < 5 || p.compare(p.size() - 5, 5, ".flac") != 0)
            throw tamberlyne_io::exception_io_unsupported_format();
        out = static_cast<input_info_reader*>(new service_impl_t<flac_tags>(p));
    }
};

// Records the ARTIST lines metaflac reads from each file at the moment it
// is optimized; changes nothing.
class recording_optimizer : public file_optimizer {
public:
    bool can_optimize(const char*, const char* extension) override {
        return std::string(extension) == "flac";
    }
    bool optimize(const char* path, bool, abort_callback&) override {
        std::string out;
        run({"metaflac", "--show-tag=ARTIST", native(path)}, &out);
        // Taken after metaflac has finished, so the lock is held for the map entry alone and not
        // while another program runs.
        std::lock_guard<std::mutex> guard(lock);
        artistsSeen[native(path)] = out;
        // Reports success with the size unchanged, which is why the job then says that the total
        // size was not reduced.
        return true;
    }
    // Guards artistsSeen, which the job may fill from a pool thread while a test is polling it.
    std::mutex lock;
    std::map<std::string, std::string> artistsSeen;
};

class scripted_host : public properties_host {
public:
    void showProgressPanel(const std::string&) override {}
    void setProgress(int) override {}
    void hideProgressPanel() override {}
    void updateButtons() override {}
    // Gives the scripted answers in order and, when they have run out, the question's own default
    // button.
    void ask(const question_t& q, std::function<void(answer_t)> done) override {
        questions.push_back(q);
        const answer_t answer = answers.empty() ? q.defaultButton : answers.front();
        // Removed before done is called, since done may raise the next question from inside this
        // call and that one must get the next answer.
        if (!answers.empty()) answers.erase(answers.begin());
        done(answer);
    }
    bool currentTabWantsAlbumArt() override { return artTab; }
    void closeWindow() override { ++closes; }

    bool artTab = false;
    // A count and not a flag, so that closing twice would show.
    int closes = 0;
    std::vector<question_t> questions;
    std::vector<answer_t> answers;
};

class TagUpdateEndToEnd : public ::testing::Test {
protected:
    TagUpdateEndToEnd() {
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<flac_inputs>()));
        env.api.clear_class(file_optimizer::class_guid);
        env.api.add<file_optimizer>(service_ptr_t<file_optimizer>(optimizer.get_ptr()));
        // Made once for each test: five seconds of a stereo sine tone, which flac() encodes anew
        // for each file. The three small pictures below differ in colour, so exported bytes tell
        // which one they came from.
        make({"sox", "-n", "-r", "44100", "-c", "2", env.dir + "/x.wav", "synth", "5", "sine", "440"});
        for (const char* colour : {"red", "blue", "green"})
            make({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  std::string("color=") + colour + ":s=8x8", "-frames:v", "1",
                  env.dir + "/" + colour + ".png"});
    }
    // The order matters. The window goes first, then the pool finishes its work, then the
    // callbacks that work queued are run, and last the store is flushed. All of it happens while
    // env and store still exist.
    ~TagUpdateEndToEnd() override {
        window.reset();
        env.pool->join_all();
        env.mainQueue->run_all();
        metadb2::current_store().flush();
    }

    // A FLAC file with a title, an artist and the given pictures (type, colour).
    std::string flac(const std::string& name, std::vector<std::pair<int, std::string>> pictures = {}) {
        const std::string path = env.dir + "/" + name;
        make({"flac", "-s", "-f", "-o", path, env.dir + "/x.wav"});
        // The titles differ from file to file while ARTIST and MOOD agree, which gives the dialog
        // both mixed and common fields.
        make({"metaflac", "--set-tag=TITLE=Title of " + name, "--set-tag=ARTIST=Someone",
              "--set-tag=MOOD=calm", path});
        // The type is the FLAC picture type, 3 for a front and 4 for a back cover. The fields left
        // empty between the bars are MIME type, description and dimensions, so "3||||/dir/red.png"
        // leaves these to metaflac.
        for (const auto& [type, colour] : pictures)
            make({"metaflac",
                  "--import-picture-from=" + std::to_string(type) + "||||" + env.dir + "/" + colour + ".png",
                  path});
        return path;
    }
    // Takes plain paths. The state is kept in the fixture next to the window, so a test can still
    // read the results once the window is gone.
    void open(const std::vector<std::string>& paths) {
        metadb_handle_list_t list;
        for (const auto& p : paths)
            list.add_item(metadb_handle_create(playable_location(("file://" + p).c_str(), 0)));
        state = std::make_shared<CPropertiesState>(list, 0);
        window = std::make_unique<CPropertiesV2>(state, host);
    }
    // Runs the main-thread queue until pred holds (a minute at most).
    template <typename Pred> bool pump(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!pred() && std::chrono::steady_clock::now() < end) {
            env.mainQueue->run_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more pass for callbacks queued while pred was turning true. As it may change the
        // outcome, pred is asked again for the result, which also tells success from running out
        // of time.
        env.mainQueue->run_all();
        return pred();
    }
    // A window that is gone counts as settled, since it has no job left to wait for.
    bool settle() {
        return pump([&] { return !window || !window->jobRunning(); });
    }
    // A failed ASSERT in here leaves this helper and not the test that called it; the test is
    // marked as failed but goes on.
    void load() {
        reload(state, true);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(state->fields);
    }
    std::string row(const char* name) const {
        for (const auto& r : state->detailGroups->rows)
            if (r.name == name) return r.value;
        return "<none>";
    }
    // Returns null for a name not in the list, and the name must match in case. The tests look a
    // field up again each time and do not hold one across a reload.
    metaFieldPtr field(const char* name) const {
        for (const auto& f : *state->fields)
            if (f->name() == name) return f;
        return nullptr;
    }
    void edit(const char* name, const std::string& text) {
        metaFieldPtr f = field(name);
        ASSERT_TRUE(f) << name;
        f->setFromText(metaField_t::allTracks, text, state->fieldInfo);
        // The text is set on the field directly, without the list that a user would type into, so
        // the flag for unsaved edits has to be raised here.
        state->metadataModified = true;
    }
    void applyAndWait(bool rewrite = false) {
        state->commitEdits->fire();
        // Starts the write and returns before it is done; settle() then runs the queue until the
        // job has ended.
        apply(state, {}, rewrite);
        ASSERT_TRUE(settle());
    }
    static std::string tags(const std::string& path) {
        std::string out;
        run({"metaflac", "--export-tags-to=-", path}, &out);
        return out;
    }
    // The tags as lines in byte order: a rewrite may store them in another order.
    static std::string sortedTags(const std::string& path) {
        std::vector<std::string> lines;
        std::string all = tags(path), line;
        // Cuts the text at line ends. A last line without one is taken up to the end of the text,
        // and the empty piece after a final line end is not added.
        for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            lines.push_back(all.substr(at, end - at));
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& l : lines)
            line += l + "\n";
        return line;
    }
    // Gives one NAME=value line for each value, so a field with two values gives two lines and a
    // missing one an empty string.
    static std::string tag(const std::string& path, const char* name) {
        std::string out;
        run({"metaflac", std::string("--show-tag=") + name, path}, &out);
        return out;
    }
    // Returns the bytes of the first picture of the type, or nothing when the file has none.
    // Comparing them with the PNG shows that the picture was stored as it was and not encoded
    // again.
    std::vector<uint8_t> exportPicture(const std::string& path, int type) {
        // The blocks are numbered from 0 (STREAMINFO); find the picture of the type.
        std::string out;
        run({"metaflac", "--list", "--block-type=PICTURE", path}, &out);
        // The space after the number keeps a search for type 1 from matching type 13.
        const std::string wanted = "  type: " + std::to_string(type) + " ";
        const std::size_t at = out.find(wanted);
        if (at == std::string::npos) return {};
        // Goes back from the match to the heading of the block it lies in. The heading text is 16
        // characters long, so "METADATA block #3" leaves "3" as the number.
        const std::size_t block = out.rfind("METADATA block #", at);
        const std::string number = out.substr(block + 16, out.find('\n', block) - block - 16);
        const std::string target = env.dir + "/exported.bin";
        // Removes the result of an earlier call, so old bytes cannot be taken for this picture.
        std::filesystem::remove(target);
        make({"metaflac", "--block-number=" + number, "--export-picture-to=" + target, path});
        return imaging_test::readFile(target);
    }

    // Declared before env and so destroyed after it: members go in reverse order, the window first
    // and the store last.
    metadb_test::temp_store store;
    imaging_test::env env;
    service_ptr_t<recording_optimizer> optimizer = new service_impl_t<recording_optimizer>();
    scripted_host host;
    CPropertiesState::ptr state;
    std::unique_ptr<CPropertiesV2> window;
};

} // namespace

TEST_F(TagUpdateEndToEnd, EditedArtistsAndAnImportedBackCoverReachEveryFile) {
    const std::string a = flac("a.flac", {{3, "red"}}), b = flac("b.flac", {{3, "red"}}),
                      c = flac("c.flac", {{3, "blue"}});
    open({a, b, c});
    load();
    EXPECT_EQ(state->statusText, "Ready.");
    EXPECT_EQ(row("Codec"), "FLAC");
    EXPECT_EQ(row("File names"), "a.flac, b.flac, c.flac");
    // The sizes are those the load read, before the track database knew the files.
    EXPECT_EQ(row("Total size"),
              size_with_bytes(std::filesystem::file_size(a) + std::filesystem::file_size(b) +
                              std::filesystem::file_size(c)));
    EXPECT_EQ(state->windowTitle(), "Properties - 3 items");

    edit("ARTIST", "X; Y");
    // Given in lower case here and expected as "MOOD" among the suggestions after the write.
    state->addedFields.insert("mood"); // as if the user had added it here
    applyAndWait();
    EXPECT_EQ(state->statusText, "Tag update complete.");
    EXPECT_EQ(field_name_suggestions().front(), "MOOD") << "added names join the suggestions";
    EXPECT_FALSE(state->metadataModified);
    // ARTIST was set for all tracks as "X; Y" and is stored as two values. The titles differ
    // between the files and were not edited, so each file must keep its own.
    for (const std::string& p : {a, b, c}) {
        EXPECT_EQ(tag(p, "ARTIST"), "ARTIST=X\nARTIST=Y\n") << p;
        const std::string name = std::filesystem::path(p).filename().string();
        EXPECT_EQ(tag(p, "TITLE"), "TITLE=Title of " + name + "\n") << p;
    }
    // The dialog shows what the files now hold.
    ASSERT_TRUE(field("ARTIST"));
    EXPECT_EQ(field("ARTIST")->displayText(), "X; Y");

    const auto green = readImageFile(("file://" + env.dir + "/green.png").c_str());
    EXPECT_FALSE(setArtType(*state, album_art_ids::cover_back, green)) << "refused before the art load";
    LoadArtworkTrigger(state);
    ASSERT_TRUE(pump([&] { return state->artLoaded; }));
    ASSERT_TRUE(setArtType(*state, album_art_ids::cover_back, green));
    applyAndWait();
    EXPECT_EQ(state->statusText, "Tag update complete.") << state->statusLog;
    const std::vector<uint8_t> greenBytes = imaging_test::readFile(env.dir + "/green.png");
    for (const std::string& p : {a, b, c}) {
        EXPECT_EQ(imaging_test::flacPictureTypes(p), "3,4,") << p;
        // Equal bytes mean that the imported file went into each FLAC file without being encoded
        // again.
        EXPECT_EQ(exportPicture(p, 4), greenBytes) << p;
    }
    // The front covers stay each file's own, though the files disagreed.
    EXPECT_EQ(exportPicture(a, 3), imaging_test::readFile(env.dir + "/red.png"));
    EXPECT_EQ(exportPicture(c, 3), imaging_test::readFile(env.dir + "/blue.png"));
}

TEST_F(TagUpdateEndToEnd, ARewriteWithTheArtNeverShownKeepsEveryPicture) {
    // No picture type is shared: the front covers are red and green, the back covers blue and red.
    // A rewrite that wrote one file's picture to both would be seen at either type.
    const std::string a = flac("a.flac", {{3, "red"}, {4, "blue"}}),
                      b = flac("b.flac", {{3, "green"}, {4, "red"}});
    // Taken before the dialog opens the file, to show later that a rewrite without an edit changes
    // no tag.
    const std::string tagsBefore = sortedTags(a);
    open({a, b});
    load();
    applyAndWait(true);
    EXPECT_EQ(state->statusText, "Tag update complete.") << state->statusLog;
    EXPECT_EQ(imaging_test::flacPictureTypes(a), "3,4,");
    EXPECT_EQ(imaging_test::flacPictureTypes(b), "3,4,");
    EXPECT_EQ(sortedTags(a), tagsBefore);
    EXPECT_EQ(exportPicture(b, 3), imaging_test::readFile(env.dir + "/green.png"));

    // With the art loaded, a rewrite writes the pictures the files share and
    // leaves the others.
    LoadArtworkTrigger(state);
    ASSERT_TRUE(pump([&] { return state->artLoaded; }));
    applyAndWait(true);
    EXPECT_EQ(state->statusText, "Tag update complete.") << state->statusLog;
    EXPECT_EQ(imaging_test::flacPictureTypes(a), "3,4,");
    EXPECT_EQ(exportPicture(a, 3), imaging_test::readFile(env.dir + "/red.png"));
    EXPECT_EQ(exportPicture(b, 4), imaging_test::readFile(env.dir + "/red.png"));
}

TEST_F(TagUpdateEndToEnd, ATrackThatFailedToLoadKeepsEveryTag) {
    // A way to make a file unreadable for the load, with its undoing. The test body is the same
    // for both ways.
    struct way_t {
        const char* name;
        bool needsNonRoot;
        std::function<void(const std::string&)> hide, restore;
    };
    const std::vector<way_t> ways = {
        {"mode 000", true, [](const std::string& p) { ::chmod(p.c_str(), 0); },
         [](const std::string& p) { ::chmod(p.c_str(), 0644); }},
        {"moved away", false, [](const std::string& p) { std::filesystem::rename(p, p + ".away"); },
         [](const std::string& p) { std::filesystem::rename(p + ".away", p); }},
    };
    for (const way_t& way : ways) {
        SCOPED_TRACE(way.name);
        // Root reads every file: CTest runs this program as the user nobody.
        if (way.needsNonRoot && ::geteuid() == 0) continue;
        const std::string a = flac("a.flac"), b = flac("b.flac"), c = flac("c.flac");
        // A tag that this file alone has, so it would be missing afterwards if the write treated
        // the unread track as an empty one.
        make({"metaflac", "--set-tag=COMMENT=only here", b});
        const std::string before = tags(b);
        open({a, b, c});
        // Hidden for the load alone and put back before the write. The file could be written by
        // then, so its unchanged tags show that a track whose info was not read is left out of the
        // update.
        way.hide(b);
        load();
        way.restore(b);
        // Compares the beginning only, as the reason after the colon differs between the two ways.
        EXPECT_EQ(state->statusText.rfind("Could not load info from 1 file: ", 0), 0u) << state->statusText;
        edit("ARTIST", "Z");
        applyAndWait();
        EXPECT_EQ(tags(b), before);
        EXPECT_EQ(tag(a, "ARTIST"), "ARTIST=Z\n");
        EXPECT_EQ(tag(c, "ARTIST"), "ARTIST=Z\n");
        EXPECT_EQ(tag(a, "MOOD"), "MOOD=calm\n");
        EXPECT_NE(state->statusLog.find("Not updated, its info could not be read: "), std::string::npos);
        EXPECT_NE(state->statusLog.find("b.flac"), std::string::npos) << state->statusLog;
        // The next round's open() builds its window before the assignment destroys the old one, so
        // this one is dropped first and the two do not exist together.
        window.reset();
    }
}

TEST_F(TagUpdateEndToEnd, OkClosesOnlyAfterAWriteWithoutFailures) {
    const std::string a = flac("a.flac"), b = flac("b.flac");
    open({a, b});
    load();
    edit("ARTIST", "W");
    std::filesystem::remove(b); // the write cannot open it
    state->commitEdits->fire();
    beginApplyClosing(state);
    ASSERT_TRUE(settle());
    // The failed write keeps the dialog open, although the other file was written, as the ARTIST
    // check on the first file shows.
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(state->statusText.rfind("One file could not be updated: ", 0), 0u) << state->statusText;
    EXPECT_TRUE(state->metadataModified) << "the edits stay for another try";
    EXPECT_EQ(tag(a, "ARTIST"), "ARTIST=W\n");

    // Puts a new file at the same path, with ARTIST=Someone, so the second attempt can succeed and
    // its effect can be told from the starting value.
    flac("b.flac");
    beginApplyClosing(state);
    ASSERT_TRUE(settle());
    // The close may arrive through the queue after the job has ended. The result is not used; the
    // count checked next must be exactly 1.
    pump([&] { return host.closes == 1; });
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(tag(b, "ARTIST"), "ARTIST=W\n");
}

TEST_F(TagUpdateEndToEnd, OptimizeWithUnsavedEditsWritesFirstWhenAskedTo) {
    const std::string a = flac("a.flac"), b = flac("b.flac");
    open({a, b});
    load();
    EXPECT_TRUE(state->isOptimizeSizeSupported());
    edit("ARTIST", "V");
    // The answer has to be in place before the command runs, as the host gives it from inside the
    // question.
    host.answers = {properties_host::answerYes};
    OptimizeSize(state);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].text, "Save changes?");
    // Waits for two things, since the end of a job alone would not show that the optimizer has
    // seen both files. The lock is taken because the optimizer may be adding an entry at that
    // moment.
    ASSERT_TRUE(pump([&] {
        std::lock_guard<std::mutex> guard(optimizer->lock);
        return optimizer->artistsSeen.size() == 2 && !window->jobRunning();
    }));
    for (const std::string& p : {a, b})
        EXPECT_EQ(optimizer->artistsSeen[p], "ARTIST=V\n") << "optimized after the write: " << p;
    EXPECT_EQ(state->statusText, "Total file size was not reduced.");

    // A write with a failure optimizes nothing.
    optimizer->artistsSeen.clear();
    edit("ARTIST", "U");
    std::filesystem::remove(b);
    host.answers = {properties_host::answerYes};
    OptimizeSize(state);
    ASSERT_TRUE(settle());
    // After the write has settled, the pool and the queue are run dry. An optimization started in
    // spite of the failure would have left its entries by the time the map is checked.
    env.pool->join_all();
    env.mainQueue->run_all();
    EXPECT_TRUE(optimizer->artistsSeen.empty());
    EXPECT_EQ(state->statusText.rfind("One file could not be updated: ", 0), 0u) << state->statusText;
}

TEST_F(TagUpdateEndToEnd, RemovingTagsEmptiesTheFilesAndReloads) {
    const std::string a = flac("a.flac");
    open({a});
    load();
    // A single track gives its title to the window; the test with three files gets a count
    // instead.
    EXPECT_EQ(state->windowTitle(), "Properties - Title of a.flac");
    host.answers = {properties_host::answerYes};
    RemoveTags(state);
    // Waits for the status as well as the job, because the removal is followed by a reload and the
    // fields checked below have to come from it.
    ASSERT_TRUE(pump([&] { return !window->jobRunning() && state->statusText == "Ready."; }));
    EXPECT_EQ(tag(a, "TITLE"), "");
    EXPECT_EQ(tag(a, "ARTIST"), "");
    // The field is still listed though the file no longer has it, with an empty value for each
    // track.
    ASSERT_TRUE(field("TITLE"));
    EXPECT_TRUE(field("TITLE")->allTracksEmpty()) << "reloaded from the stripped file";
}

namespace {

// The colours of a light or a dark user interface.
class demo_ui_config : public ui_config_manager {
public:
    bool dark = false;
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    // Answers for the one colour that tells light from dark, with black for dark and white for
    // light. For others it returns false, which leaves them to the caller.
    bool query_color(const GUID& what, uint32_t& out) override {
        if (what != ui_config_colors::dark_mode) return false;
        out = dark ? 0 : 0xFFFFFF;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
};

class silent_popups : public popup_message_service {
public:
    // Drops the message, so no popup gets in the way of the dialog being driven.
    void show(const char*, std::ptrdiff_t, const char*, std::ptrdiff_t, unsigned) override {}
};

// The whole dialog over real FLAC files, as a reviewer would watch it, in
// the light and the dark scheme.
class UiPropertiesDemo : public TagUpdateEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    UiPropertiesDemo() {
        // Set before the service is registered, and so before a window can ask for its colours.
        config->dark = GetParam();
        env.api.clear_class(ui_config_manager::class_guid);
        env.api.add<ui_config_manager>(service_ptr_t<ui_config_manager>(config.get_ptr()));
        env.api.clear_class(popup_message_service::class_guid);
        env.api.add<popup_message_service>(
            service_ptr_t<popup_message_service>(new service_impl_t<silent_popups>()));
        env.api.pin_main_thread();
    }
    // Destroys what a failed test may have left open. This runs before the base destructor, so the
    // services the windows use are still there.
    ~UiPropertiesDemo() override {
        for (ui::HWND w : properties_open_windows())
            ui::DestroyWindow(w);
        // The condition is never met, so this simply runs 20 rounds to let the messages of the
        // closing windows be handled.
        settleWindows([] { return false; }, 20);
    }
    // Runs both the window messages and the main-thread queue in each round, because the dialog
    // waits on both. The default of 30000 rounds with 2 ms sleeps gives it at least a minute.
    template <typename Pred> bool settleWindows(Pred pred, int rounds = 30000) {
        for (int i = 0; i < rounds; ++i) {
            driver.pump();
            env.mainQueue->run_all();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    }
    // Keeps the snapshots of the two schemes apart: the dark one gets the ending "-dark".
    std::string name(const char* base) const { return std::string(base) + (GetParam() ? "-dark" : ""); }

    ui::test::Driver driver;
    service_ptr_t<demo_ui_config> config = new service_impl_t<demo_ui_config>();
};

TEST_P(UiPropertiesDemo, EditArtistSeeArtworkAndDetailsThenOk) {
    const std::string a = flac("a.flac", {{3, "red"}}), b = flac("b.flac", {{3, "red"}}), c = flac("c.flac");
    const std::string picturesBefore = imaging_test::flacPictureTypes(a) + imaging_test::flacPictureTypes(c);
    metadb_handle_list_t list;
    for (const auto& p : {a, b, c})
        list.add_item(metadb_handle_create(playable_location(("file://" + p).c_str(), 0)));

    // The Properties command, as the context menu runs it.
    ASSERT_EQ(tabMetadata, properties_command_tab(0, false));
    service_enum_t<contextmenu_item> items;
    service_ptr_t<contextmenu_item> item;
    // The command is found by its item count and first identifier among the registered context
    // menu items. If it were missing, the check for one open window below would fail.
    while (items.next(item))
        if (item->item_count() == 5 && item->item_guid(0) == properties_command_guid)
            item->execute_by_guid(0, zcl::guid_null, list, zcl::guid_null);
    ASSERT_EQ(1u, properties_open_windows().size());
    const ui::HWND w = properties_open_windows()[0];
    auto state = properties_state_of(w);
    // The window is there before its load is done. Editing has to wait until the fields exist and
    // OK is enabled.
    ASSERT_TRUE(
        settleWindows([&] { return state->fields && ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK)); }));
    driver.use(w);
    driver.pump();
    driver.lint_layout();
    driver.snapshot(w, name("UiPropertiesMetadataDemo"));

    // ARTIST edited in place.
    auto tabs = properties_tabs(w);
    // The tabs are used by index: 0 is the metadata list, 1 the details and 2 the artwork. The
    // cast relies on the first tab being a list tab.
    auto& metadata = static_cast<CListControlTabBase*>(tabs[0].get())->list();
    // SIZE_MAX marks the field as not found. The index found serves both the field list and the
    // row of the list control, whose column 1 holds the value.
    std::size_t artist = SIZE_MAX;
    for (std::size_t i = 0; i < state->fields->size(); ++i)
        if ((*state->fields)[i]->name() == "ARTIST") artist = i;
    ASSERT_NE(SIZE_MAX, artist);
    ASSERT_NE(nullptr, metadata.tableEdit_start(artist, 1));
    // Selects the old text, so that the typed text replaces it and is not added to it.
    driver.key("Ctrl+A");
    driver.chr("X; Y");
    driver.key("Enter");
    // The result is not checked here; if the editor had not closed, the expectation on the
    // displayed text would tell.
    settleWindows([&] { return !metadata.tableEdit_isActive(); }, 200);
    EXPECT_EQ("X; Y", (*state->fields)[artist]->displayText());
    EXPECT_TRUE(state->metadataModified);

    // Artwork: the art load runs when the tab is shown.
    properties_select_tab(w, 2);
    ASSERT_TRUE(settleWindows([&] { return state->artLoaded; }));
    EXPECT_EQ("\xC2\xAB"
              "N/A\xC2\xBB",
              artwork_cell_text(*state, 0, 1));
    // Files a and b have a picture and c has none, hence 2 of 3. The literal is split because the
    // digit 2 right after \xAB would be read as part of the escape.
    EXPECT_EQ("\xC2\xAB"
              "2 of 3 files have album art\xC2\xBB",
              artwork_cell_text(*state, 0, 2));
    driver.pump();
    driver.snapshot(w, name("UiPropertiesArtworkDemo"));

    properties_select_tab(w, 1);
    driver.pump();
    driver.snapshot(w, name("UiPropertiesDetailsDemo"));

    driver.click(ui::IDOK);
    // OK closes the window once the write has gone through, so the files can be read after this
    // without another wait.
    ASSERT_TRUE(settleWindows([&] { return !ui::IsWindow(w); })) << state->statusLog;
    for (const std::string& p : {a, b, c})
        EXPECT_EQ("ARTIST=X\nARTIST=Y\n", tag(p, "ARTIST")) << p;
    // The art was loaded but not edited, so saving the artist must leave the pictures alone, and c
    // must not gain one.
    EXPECT_EQ(picturesBefore, imaging_test::flacPictureTypes(a) + imaging_test::flacPictureTypes(c));
    EXPECT_EQ(exportPicture(b, 3), imaging_test::readFile(env.dir + "/red.png"));
}

TEST_P(UiPropertiesDemo, TheValueEditorsLayoutHoldsTogether) {
    auto artist = std::make_shared<metaField_t>("ARTIST", 2);
    // Opened without a parent window and without the Properties dialog, so its layout is checked
    // on its own. It is not among the windows the fixture closes by itself, so the test destroys
    // it.
    const ui::HWND w = value_editor_dialog(
        nullptr, {artist}, fieldInfo_t::parse("Artist=ARTIST;", "", "ARTIST"), {"one", "two"}, [](int) {});
    driver.use(w);
    driver.lint_layout();
    ui::DestroyWindow(w);
}

// Each test of the fixture runs twice, with false as Light and true as Dark in its name.
INSTANTIATE_TEST_SUITE_P(Schemes, UiPropertiesDemo, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
