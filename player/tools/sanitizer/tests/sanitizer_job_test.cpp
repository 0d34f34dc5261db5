// The tag sanitizer's job over real MP3 files: lame makes the audio,
// mutagen writes the tags and pictures and reads them back, ImageMagick
// makes and identifies the pictures.
#include "player/tools/sanitizer/sanitizer_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/tools/sanitizer/ui/sanitizer_dialog.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "plugins/input-std/album_art_reader.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/contextmenu.h"

using namespace tag_sanitizer;
using tool_test::capture;
using tool_test::run;

namespace {

// Title, artist and comment; front and back covers from the files named.
const char* const kWriteTags = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, COMM, APIC
path, front, back = sys.argv[1], sys.argv[2], sys.argv[3]
tag = ID3()
tag.add(TIT2(encoding=3, text='Song'))
tag.add(TPE1(encoding=3, text='Singer'))
tag.add(COMM(encoding=3, lang='eng', desc='', text='Remark'))
for kind, source in ((3, front), (4, back)):
    if source:
        mime = 'image/png' if source.endswith('.png') else 'image/jpeg'
        tag.add(APIC(encoding=3, mime=mime, type=kind, desc=str(kind), data=open(source, 'rb').read()))
tag.save(path)
)";

// One line per picture, "type:size", then the text frames.
const char* const kReadTags = R"(
import sys
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    tag = ID3(sys.argv[1])
except ID3NoHeaderError:
    sys.exit(0)
for frame in tag.getall('APIC'):
    print('picture %d:%d' % (frame.type, len(frame.data)))
for key in sorted(k for k in tag.keys() if not k.startswith('APIC')):
    print(key + '=' + str(tag[key]))
)";

// What the edit callbacks were told, per file: "title/artist/comment" of
// the stored info before, of the file before and of the file after.
class edit_recorder : public metadb_edit_callback_v2 {
public:
    // Left empty, because the records need the stored infos and only the second form of the call
    // carries them.
    void on_edited(const metadb_handle_list_t&, const file_info* const*, const file_info* const*) override {}
    void on_edited_v2(const metadb_handle_list_t& handles, const file_info* const* before,
                      const file_info* const* after, const file_info* const* stored) override {
        std::lock_guard<std::mutex> guard(lock);
        // The three info arrays run in step with the handles. The path is the key, so a second
        // edit of a file would replace the record of the first.
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            edits[handles[i]->get_location().get_path()] =
                fields(*stored[i]) + " | " + fields(*before[i]) + " -> " + fields(*after[i]);
    }
    static std::string fields(const file_info& info) {
        std::string out;
        for (const char* name : {"title", "artist", "comment"}) {
            const char* value = info.meta_value_by_name(name);
            // A missing or empty field is shown as "-". The first name therefore always adds
            // something, and an empty out means that no separator is due yet.
            out += std::string(out.empty() ? "" : "/") + (value && *value ? value : "-");
        }
        return out;
    }
    // Static, so the tests can reach the records without a pointer to the registered object.
    static inline std::mutex lock;
    static inline std::map<std::string, std::string> edits; // guarded by lock
};
// Registered for the whole test program, so edits made by other tests are recorded too; a test
// that reads the map has to clear it first.
service_factory_single_t<edit_recorder, metadb_edit_callback> g_edit_recorder;

// The pictures through the standard component's reader and editor, every
// other kind of object through the tools' test manager.
class picture_inputs : public input_manager_v2 {
public:
    explicit picture_inputs(service_ptr_t<input_manager_v2> inner) : m_inner(std::move(inner)) {}
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort, GUID* g) override {
        service_ptr out;
        // Both ways of opening go through open_v2, so the choice by class is made in one place.
        open_v2(out, cls, hint, path, false, nullptr, abort, g);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool probe,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort, GUID* g) override {
        // Only requests for picture readers and picture editors are caught here. Requests for tag
        // readers and writers pass on to the inner manager, so one job works with both.
        if (cls == album_art_extractor_instance::class_guid) {
            out = reader.open(hint, path, abort);
            return;
        }
        if (cls == album_art_editor_instance::class_guid) {
            out = writer.open(hint, path, abort);
            return;
        }
        m_inner->open_v2(out, cls, hint, path, probe, logger, abort, g);
    }
    service_impl_single_t<input_std::album_art_reader_service> reader;
    service_impl_single_t<input_std::album_art_writer_service> writer;

private:
    service_ptr_t<input_manager_v2> m_inner;
};

// Sets up the program's lock manager, the picture inputs and two test pictures, with an "album"
// folder for the audio files. Most tests make files with mp3(), run sanitize() and read the result
// back with tags().
class SanitizerJob : public ::testing::Test {
protected:
    SanitizerJob() {
        core.replace<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get().get_ptr());
        core.replace<input_manager>(inputs.get_ptr());
        // The two pictures differ in colour and in format, so a test can tell which one was used
        // and whether it was converted.
        run("convert -size 16x16 xc:red '" + core.folder.native("red.png") + "'");
        run("convert -size 16x16 xc:blue '" + core.folder.native("blue.jpg") + "'");
        std::filesystem::create_directories(core.folder.native("album"));
    }
    ~SanitizerJob() override {
        // The settings outlive a test, and the dialog test stores new ones, so they are put back
        // after each test.
        tool_test::reset_tool_settings();
    }
    // A tagged MP3 in the album folder with the pictures given.
    std::string mp3(const std::string& name, const std::string& front = "red.png",
                    const std::string& back = "blue.jpg") {
        // The WAV file is made outside the album folder, which holds only what the job is meant to
        // find there.
        const std::string wav = core.folder.native(name + ".wav"), path = core.folder.native("album/" + name);
        run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440");
        run("lame --silent -b 128 '" + wav + "' '" + path + "'");
        std::filesystem::remove(wav);
        ::setenv("TAM_PY", kWriteTags, 1);
        // An empty picture name becomes an empty argument, and the script then adds no picture of
        // that kind.
        run("/usr/bin/python3 -c \"$TAM_PY\" '" + path + "' '" + (front.empty() ? "" : core.folder.native(front)) +
            "' '" + (back.empty() ? "" : core.folder.native(back)) + "'");
        return "file://" + path;
    }
    std::string tags(const std::string& name) {
        ::setenv("TAM_PY", kReadTags, 1);
        return capture("/usr/bin/python3 -c \"$TAM_PY\" '" + core.folder.native("album/" + name) + "'");
    }
    // Sets the keep list alone. The other options stay at the defaults of sanitizer_options, and
    // the remove-all test depends on those.
    std::shared_ptr<sanitizer_options> options(const char* keep = "title") {
        auto o = std::make_shared<sanitizer_options>();
        o->fields_to_keep = keep;
        return o;
    }
    void sanitize(const std::vector<std::string>& paths, std::shared_ptr<sanitizer_options> o) {
        sanitize_files(paths, o, nullptr, tamberlyne_io::g_abort_dummy);
    }
    // The script prints the length of each embedded picture, so an equal file size shows which
    // picture is in the tag.
    std::string picture_size(const std::string& name) {
        return std::to_string(std::filesystem::file_size(core.folder.native(name)));
    }
    std::string format_of(const std::string& native) { return capture("identify -format %m '" + native + "'"); }

    // Outlives the core that hands it out.
    service_impl_single_t<tam_testing::held_queue> queue;
    tool_test::tool_core core;
    // Built from the input manager of core, so it has to be declared after core.
    service_ptr_t<picture_inputs> inputs = new service_impl_t<picture_inputs>(
        service_ptr_t<input_manager_v2>(core.input.get_ptr()));
};

// An empty keep list strips the tags altogether, yet the front cover has to be in the file
// afterwards. The expected text is then the picture line alone, while with "title" the line
// "TIT2=Song" follows it. The back cover, type 4, is gone in both rounds.
TEST_F(SanitizerJob, KeepFrontOnlyLeavesTheFrontCoverEvenWhenEveryTagIsStripped) {
    for (const char* keep : {"title", ""}) {
        // Made anew in each round, as the round before has already cleaned the file.
        const std::string a = mp3("a.mp3");
        auto o = options(keep);
        o->keep_front_cover_only = true;
        sanitize({a}, o);
        const std::string expected =
            "picture 3:" + picture_size("red.png") + "\n" + (std::string(keep).empty() ? "" : "TIT2=Song\n");
        EXPECT_EQ(expected, tags("a.mp3")) << "keep '" << keep << "'";
    }
}

TEST_F(SanitizerJob, RemoveAllDropsEveryPictureAndTheFieldsNotKept) {
    const std::string a = mp3("a.mp3");
    sanitize({a}, options("title, artist"));
    EXPECT_EQ("TIT2=Song\nTPE1=Singer\n", tags("a.mp3"));
    // Removing the pictures must not save one beside the audio files on the way.
    EXPECT_FALSE(std::filesystem::exists(core.folder.native("album/folder.jpg")));
}

TEST_F(SanitizerJob, MoveFrontWritesTheFirstFilesCoverAsJpegAndEveryFileLosesItsPictures) {
    // The first file has the red PNG in front and the second the blue JPEG, so the colour of the
    // saved cover tells which file it came from.
    const std::string a = mp3("a.mp3"), b = mp3("b.mp3", "blue.jpg", "");
    auto o = options();
    o->move_front_cover = true;
    o->external_cover_names = "folder.jpg";
    sanitize({a, b}, o);
    const std::string cover = core.folder.native("album/folder.jpg");
    ASSERT_TRUE(std::filesystem::exists(cover));
    EXPECT_EQ("JPEG", format_of(cover)) << "the red PNG re-encoded";
    // Reads one colour channel, 0 to 255, at point 8,8 near the middle of the 16 by 16 picture.
    // JPEG does not keep colours exactly, so the checks allow some distance from the pure red of
    // 255 and 0.
    const auto channel = [&](const char* c) {
        return std::stoi(capture("convert '" + cover + "' -format '%[fx:int(255*p{8,8}." + c + ")]' info:"));
    };
    EXPECT_GT(channel("r"), 200) << "the first file's front cover, not the second's blue one";
    EXPECT_LT(channel("b"), 60);
    EXPECT_EQ("TIT2=Song\n", tags("a.mp3"));
    // The second file's cover is not saved anywhere, since the folder has one by then, but it is
    // still removed from the tag.
    EXPECT_EQ("TIT2=Song\n", tags("b.mp3"));
}

TEST_F(SanitizerJob, AnExistingCoverInAnotherCaseCountsAndNothingIsWritten) {
    const std::string a = mp3("a.mp3");
    // The names differ only in case. Folder.JPG has to count as the configured folder.jpg, because
    // names are compared lower-cased.
    run("cp '" + core.folder.native("blue.jpg") + "' '" + core.folder.native("album/Folder.JPG") + "'");
    const std::string before = tool_test::bytes_of(core.folder.native("album/Folder.JPG"));
    auto o = options();
    o->move_front_cover = true;
    o->external_cover_names = "folder.jpg";
    sanitize({a}, o);
    // This needs a file system that tells upper from lower case; on any other, Folder.JPG itself
    // would be found under this name.
    EXPECT_FALSE(std::filesystem::exists(core.folder.native("album/folder.jpg")));
    EXPECT_EQ(before, tool_test::bytes_of(core.folder.native("album/Folder.JPG")));
    // A cover that is already there only stops the saving; the embedded pictures go all the same.
    EXPECT_EQ("TIT2=Song\n", tags("a.mp3"));
}

TEST_F(SanitizerJob, PngGoesToThePngNameAndOtherDataToTheJpegName) {
    external_cover_writer writer("cover.png;folder.jpg");
    const std::string png = tool_test::bytes_of(core.folder.native("red.png"));
    const std::string jpg = tool_test::bytes_of(core.folder.native("blue.jpg"));
    // This audio file is never made: the writer needs the path only to find the folder.
    const std::string one = core.folder.url("album/one.mp3");
    writer.write_cover(tlyn::makeMemBlock(png.data(), png.size()), one.c_str(), tamberlyne_io::g_abort_dummy);
    // PNG data is stored byte for byte, without being decoded and encoded again.
    EXPECT_EQ(png, tool_test::bytes_of(core.folder.native("album/cover.png")));
    EXPECT_TRUE(writer.folder_has_cover(one.c_str(), tamberlyne_io::g_abort_dummy));
    // This write goes through although the folder has a cover by now, so write_cover does not ask
    // folder_has_cover itself.
    writer.write_cover(tlyn::makeMemBlock(jpg.data(), jpg.size()), one.c_str(), tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(jpg, tool_test::bytes_of(core.folder.native("album/folder.jpg"))) << "JPEG data unchanged";
}

// JPEG data needs a JPEG name, and only a PNG name is configured. The error leaves sanitize_files
// instead of being noted for one file, so the second file stays as it was, although its red PNG
// would have fitted cover.png.
TEST_F(SanitizerJob, APngNameAloneStopsTheJobOnJpegDataAskingForAJpegName) {
    const std::string a = mp3("a.mp3", "blue.jpg", ""), b = mp3("b.mp3");
    const std::string bBefore = tags("b.mp3");
    auto o = options();
    o->move_front_cover = true;
    o->external_cover_names = "cover.png";
    try {
        sanitize({a, b}, o);
        FAIL() << "the job went on";
    } catch (const std::runtime_error& e) {
        // Only the part that tells the user what to add is compared, so the rest of the message
        // may change.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("JPEG file name")) << e.what();
    }
    EXPECT_EQ(bBefore, tags("b.mp3")) << "later files are not touched";
    EXPECT_FALSE(std::filesystem::exists(core.folder.native("album/cover.png")));
}

TEST_F(SanitizerJob, TheTrackDatabaseShowsTheCleanedTagsAndEditCallbacksSeeBeforeAndAfter) {
    // Work meant for the main thread is held in this queue until the test runs it, so the test
    // decides when the database takes in the job's results.
    core.replace<main_thread_queue>(&queue);
    core.replace<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
    core.api.pin_main_thread();
    // As the program does once its services are up.
    metadb2::set_main_thread_poster([](std::function<void()> work) { tlyn::postToMainThread(std::move(work)); });
    // Takes the poster away when the test ends, also when an ASSERT leaves it early; otherwise
    // later tests would post work through this one's setup.
    struct poster_reset {
        ~poster_reset() { metadb2::set_main_thread_poster(nullptr); }
    } reset;
    const std::string wav = core.folder.native("f.wav"), flac = core.folder.native("album/f.flac");
    run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440");
    run("flac -s -f -T TITLE=Tune -T ARTIST=Player -T COMMENT=Note -o '" + flac + "' '" + wav + "'");
    // One FLAC and one MP3 file, so the job is checked on two kinds of tags in a single run.
    const std::vector<std::string> paths = {"file://" + flac, mp3("a.mp3")};

    // Both tracks are in the database with their old tags.
    metadb_handle_list_t tracks;
    // The infos are read from the files as they stand and given to the database as hints, so it
    // knows the old tags before the job changes them.
    auto loaded = metadb_io::get()->create_hint_list();
    for (const std::string& path : paths) {
        tracks.add_item(core.handle(path));
        service_ptr_t<input_info_reader> reader;
        input_entry::g_open_for_info_read(reader, nullptr, path.c_str(), tamberlyne_io::g_abort_dummy);
        loaded->add_hint_reader(path.c_str(), reader.get_ptr(), tamberlyne_io::g_abort_dummy);
    }
    loaded->on_done();
    const auto stored = [&](std::size_t i) {
        file_info_impl info;
        return tracks[i]->get_info(info) ? edit_recorder::fields(info) : std::string("<none>");
    };
    // Makes sure the old tags are stored, so that a change seen further down comes from the job.
    ASSERT_EQ("Tune/Player/Note", stored(0));
    ASSERT_EQ("Song/Singer/Remark", stored(1));
    {
        std::lock_guard<std::mutex> guard(edit_recorder::lock);
        // Drops whatever was recorded before the job starts, as the comparison at the end covers
        // the whole map.
        edit_recorder::edits.clear();
    }

    // The job runs on a worker thread; the database takes the result on the
    // main thread.
    threaded_process::g_run_modeless(new service_impl_t<sanitizer_job>(tracks, options("title")), 0, {}, "");
    // Running the queue proves nothing unless a job was started, so the test stops here if there
    // was none.
    ASSERT_EQ(1u, core.process->jobs.size());
    queue.run_all();

    // Asks the file itself, so a database that shows the new tags without the file having them
    // would be noticed.
    EXPECT_EQ("TITLE=Tune\n", capture("metaflac --export-tags-to=- '" + flac + "'"));
    // Fields that are not on the list vanish from the stored info as well; a "-" stands for each
    // of the two that are gone.
    EXPECT_EQ("Tune/-/-", stored(0));
    EXPECT_EQ("Song/-/-", stored(1));
    // Taken only after the queue has run: on_edited_v2 takes the same mutex, and running it with
    // the lock held here would block for ever.
    std::lock_guard<std::mutex> guard(edit_recorder::lock);
    // The stored info and the info read from the file before the change are equal here, because
    // the database was filled from these files and nothing else has changed them.
    EXPECT_EQ((std::map<std::string, std::string>{
                  {paths[0], "Tune/Player/Note | Tune/Player/Note -> Tune/-/-"},
                  {paths[1], "Song/Singer/Remark | Song/Singer/Remark -> Song/-/-"}}),
              edit_recorder::edits);
}

// The two tracks from b.mp3 differ only in their subsong and give one path, and a.mp3 moves to the
// front although it was added second. No files are needed, as only the paths are looked at.
TEST_F(SanitizerJob, TwoSubsongsOfOneFileAreHandledOnce) {
    metadb_handle_list_t tracks;
    tracks.add_item(core.handle(core.folder.url("album/b.mp3"), 1));
    tracks.add_item(core.handle(core.folder.url("album/a.mp3"), 0));
    tracks.add_item(core.handle(core.folder.url("album/b.mp3"), 0));
    EXPECT_EQ((std::vector<std::string>{core.folder.url("album/a.mp3"), core.folder.url("album/b.mp3")}),
              sanitizer_paths(tracks));
}

TEST_F(SanitizerJob, AnAbortedJobTouchesNoFile) {
    const std::string a = mp3("a.mp3");
    const std::string before = tags("a.mp3");
    tamberlyne_io::abort_callback_impl abort;
    // The abort is set before the job starts, so it has to be noticed before the first file is
    // opened for writing. It must also reach the caller as an exception and not pass for a normal
    // end.
    abort.abort();
    EXPECT_THROW(sanitize_files({a}, options(), nullptr, abort), tamberlyne_io::exception_aborted);
    EXPECT_EQ(before, tags("a.mp3"));
}

TEST_F(SanitizerJob, TheDialogShowsTheStoredOptionsAndOkStoresThemAndRunsTheJob) {
    namespace r = tag_sanitizer::dialog_res;
    using namespace tag_tools;
    // The four options changed by the clicks below start with the opposite of what is expected
    // after OK, so a dialog that stores nothing would fail.
    cfg_sanitizer_fields_to_keep.set("title");
    cfg_sanitizer_keep_front_only.set(false);
    cfg_sanitizer_move_front.set(true);
    cfg_sanitizer_cover_names.set("folder.jpg");
    cfg_sanitizer_keep_replaygain.set(true);
    cfg_sanitizer_shorten_dates.set(true);
    cfg_sanitizer_drop_single_disc.set(false);
    const std::string a = mp3("a.mp3");
    metadb_handle_list_t tracks;
    tracks.add_item(core.handle(a));
    ui::test::Driver drv;
    const ui::HWND w = tag_sanitizer::sanitizer_dialog(nullptr, tracks);
    drv.use(w);
    drv.pump();
    EXPECT_EQ("title", drv.text(r::fields));
    EXPECT_TRUE(drv.checked(r::move_front));
    EXPECT_FALSE(drv.checked(r::keep_front));
    EXPECT_TRUE(drv.checked(r::keep_replaygain));
    EXPECT_FALSE(drv.checked(r::drop_single_disc));

    // Choosing this option also clears the one for moving the cover, as the two exclude each
    // other; the test never touches move_front itself, yet expects it to be off.
    drv.click(r::keep_front);
    drv.check(r::drop_single_disc, true);
    drv.check(r::shorten_dates, false);
    drv.click(ui::IDOK);
    // OK has to close the dialog as well as store the options and start the job.
    EXPECT_FALSE(ui::IsWindow(w));
    EXPECT_TRUE(cfg_sanitizer_keep_front_only.get());
    EXPECT_FALSE(cfg_sanitizer_move_front.get());
    EXPECT_TRUE(cfg_sanitizer_drop_single_disc.get());
    EXPECT_FALSE(cfg_sanitizer_shorten_dates.get());
    ASSERT_EQ(1u, core.process->jobs.size());
    EXPECT_EQ(18u, core.process->jobs[0].flags);
    // The file shows that the job ran with the options just chosen and not with those stored
    // before: the front cover is still embedded, which the move option would have removed. It is
    // read without any wait, so the job has to be finished when the click returns.
    EXPECT_EQ("picture 3:" + picture_size("red.png") + "\nTIT2=Song\n", tags("a.mp3"));
}

TEST(SanitizerCommand, StandsInItsOwnSectionOfTheMenusTopLevel) {
    tool_test::tool_core core;
    tlyn_shell::contextmenu_state_unload();
    // The indexes are forgotten here and again at the end, so that neither earlier tests nor this
    // one leave something behind for the next menu built.
    tlyn_shell::contextmenu_groups_forget_indexes();
    service_ptr_t<contextmenu_item> item;
    for (service_enum_t<contextmenu_item> e; e.next(item);)
        if (item->item_count() == 1 && item->item_guid(0) == sanitizer_command_guid) break;
    ASSERT_TRUE(item.is_valid());
    EXPECT_EQ(sanitizer_group_guid, item->get_parent_group());

    // The menu's top level lists it between separators or the menu's edges.
    using tlyn_shell::contextmenu_entry;
    std::vector<contextmenu_entry> top;
    tlyn_shell::ordered_children(tlyn_shell::contextmenu_model_build(false, false), contextmenu_groups::root, top);
    // Found by kind and id together, so a group or separator cannot be taken for the command.
    const auto at = std::find(top.begin(), top.end(), contextmenu_entry{contextmenu_entry::command, sanitizer_command_guid});
    ASSERT_NE(top.end(), at);
    // The test for the first place comes before at - 1 is read, and the one below stops at the end
    // before at + 1 is read. A command at the menu's edge needs no separator on that side.
    EXPECT_TRUE(at == top.begin() || (at - 1)->kind == contextmenu_entry::separator);
    EXPECT_TRUE(at + 1 == top.end() || (at + 1)->kind == contextmenu_entry::separator);
    tlyn_shell::contextmenu_groups_forget_indexes();
}

} // namespace
