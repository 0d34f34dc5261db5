// The image loader in a temporary profile with pictures made at test time:
// sizes and what is cached, the kinds of location, the queues and their
// workers, bad input, and one road from a folder picture to the cache.
#include "player/properties/image_loader/image_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "player/properties/image_cache/image_cache.h"
#include "player/properties/tests/support/imaging_env.h"
#include "player/properties/tests/support/mapped_filesystem.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/core_api.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/ui/album_art_manager.h"

using imaging_test::listFolder;
using imaging_test::make;
using imaging_test::readFile;

namespace {

// A CPU pool that holds its jobs until the test runs them.
class held_pool : public tlyn::cpuThreadPool {
public:
    // Stores the entry and returns without starting a thread, so a load begun with this pool stays
    // pending until run() is called.
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::lock_guard<std::mutex> guard(lock);
        jobs.push_back(entry);
    }
    // Adds the same entry count times, so count() counts runs rather than distinct entries. The
    // lock is left to runSingle, because std::mutex can't be locked twice by one thread.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        for (std::size_t i = 0; i < count; ++i)
            runSingle(entry);
    }
    // Asking for 0 threads answers 1, so a caller that divides by the result or loops over it gets
    // a usable number.
    std::size_t numThreads(std::size_t n) override { return n ? n : 1; }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return jobs.size();
    }
    // Runs the job at index on a thread of its own and waits for it.
    void run(std::size_t index) {
        // The job is copied out under the lock but run after the lock is dropped; otherwise a job
        // that queued another one through runSingle would deadlock. It stays in the list, so
        // indexes don't shift and count() doesn't fall. An index past the end throws from at().
        tlyn::threadEntry::ptr job;
        {
            std::lock_guard<std::mutex> guard(lock);
            job = jobs.at(index);
        }
        std::thread([job] { job->run(); }).join();
    }

    std::mutex lock;
    std::vector<tlyn::threadEntry::ptr> jobs;
};

// Keeps what it was given and on which thread.
class recording_receiver : public tlyn::objReceiver {
public:
    // Both vectors are filled before the callback runs, so a callback that starts another load
    // finds this delivery already recorded. There is no lock: the tests read the vectors after the
    // main queue has run on their own thread.
    void receive(const service_ptr& object) override {
        tlyn::image::ptr image;
        service_query_forced(image, object);
        images.push_back(image);
        onMain.push_back(core_api::is_main_thread());
        if (then) then(image);
    }
    std::vector<tlyn::image::ptr> images;
    std::vector<bool> onMain;
    std::function<void(const tlyn::image::ptr&)> then;
};

// A gate the fetches of a gated file system wait at; counts who waits.
class gate {
public:
    // Blocks until open() has been called. The notify wakes waitForWaiters; other threads blocked
    // here wake too, but their predicate sends them back to sleep. Calls made after opening pass
    // straight through, yet still count towards the maximum.
    void wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_waiting;
        m_max = std::max(m_max, m_waiting);
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_open; });
        --m_waiting;
    }
    // Opening is for good, since nothing sets the flag back to false.
    void open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // True once n threads wait at the same moment, false after 60 seconds. Call it before open(),
    // as the number waiting falls again once threads are let through.
    bool waitForWaiters(int n) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(60), [&] { return m_waiting >= n; });
    }
    // The highest number of threads inside wait() at one moment since the gate was made. A result
    // of 1 means that no two overlapped there.
    int maxWaiting() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_max;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
    int m_max = 0;
};

// Gives each test its own environment, the loader service, and short helpers that build locations,
// boxes and cache paths. GoogleTest makes a new fixture object per test, so what one test
// registers in it is not carried into the next by the fixture.
class ImageLoader : public ::testing::Test {
protected:
    // The constructor and the test body run on the same thread, so pinning it here is what makes
    // the receivers' onMain flags true when a test runs the main queue itself.
    ImageLoader() {
        e.api.pin_main_thread();
        loader = tlyn::imageLoader::get();
    }
    std::string path(const std::string& name) const { return e.dir + "/" + name; }
    // A stamp of 0 means that none is given: loading a local file this way caches it under the
    // file's own modification stamp.
    static tlyn::imageLocation_t at(const std::string& text, uint64_t stamp = 0) {
        return {tlyn::makeString(text.c_str()), stamp};
    }
    static tlyn::imageLoader::arg_t box(double w, double h) {
        tlyn::imageLoader::arg_t arg;
        arg.width = w;
        arg.height = h;
        return arg;
    }
    // Loads on the calling thread, so the result can be checked at once without joining the pool
    // or running the main queue. The pointer is empty when the location gives no picture.
    tlyn::image::ptr load(const std::string& text, double w, double h, uint64_t stamp = 0) {
        return loader->loadSynchronously(at(text, stamp), box(w, h), tamberlyne_io::g_abort_dummy);
    }
    // Returns the format and size as one text such as "PNG 300x200", without a line end, so it can
    // be compared directly. A failing command is reported with the file's name, and the test goes
    // on.
    static std::string identify(const std::string& file) {
        std::string out;
        EXPECT_EQ(imaging_test::run({"identify", "-format", "%m %wx%h", file}, &out), 0) << file;
        return out;
    }
    std::string cached(const std::string& text, uint64_t stamp, double w, double h) const {
        return e.cacheDir() + "/" + imaging::imageCacheName(text.c_str(), stamp, w, h);
    }
    // The typed pointer returned and the registered one are the same object, so a test can set its
    // flags and hooks and read its counters while the loader uses it.
    service_ptr_t<imaging_test::mapped_filesystem> addFilesystem(const char* scheme) {
        service_ptr_t<imaging_test::mapped_filesystem> fs =
            new service_impl_t<imaging_test::mapped_filesystem>(scheme);
        e.api.add<tamberlyne_io::filesystem>(service_ptr_t<tamberlyne_io::filesystem>(fs.get_ptr()));
        return fs;
    }
    // Clearing the class first leaves the held pool as the one registered pool. Call this before
    // beginLoad, or the job goes to the pool that was there before.
    service_ptr_t<held_pool> holdJobs() {
        service_ptr_t<held_pool> pool = new service_impl_t<held_pool>();
        e.api.clear_class(tlyn::cpuThreadPool::class_guid);
        e.api.add<tlyn::cpuThreadPool>(service_ptr_t<tlyn::cpuThreadPool>(pool.get_ptr()));
        return pool;
    }
    // Reads one byte of the top left pixel. Bytes are in the order blue, green, red, so c is 0 for
    // blue, 1 for green and 2 for red.
    static uint8_t channel(const tlyn::image::ptr& image, int c) { return image->nativeBitmap()->row(0)[c]; }

    // Declared before the loader, so the loader pointer is released first when the fixture is
    // destroyed.
    imaging_test::env e;
    tlyn::imageLoader::ptr loader;
};

TEST_F(ImageLoader, FitsInsideTheBoxAndKeepsTheSizedPng) {
    make({"convert", "-size", "1200x800", "xc:red", path("big.jpg")});
    const uint64_t stamp = imaging::fileStampOf(path("big.jpg").c_str());
    // A stamp of 0 would mean that no local file system claimed the file, and the cache name below
    // would prove nothing about stamps.
    ASSERT_NE(stamp, 0u);
    tlyn::image::ptr image = load(path("big.jpg"), 300, 300);
    ASSERT_TRUE(image.is_valid());
    // The smaller ratio decides: 300/1200 is 0.25 and 300/800 is 0.375, so the picture becomes 300
    // x 200.
    EXPECT_EQ(image->size().width, 300);
    EXPECT_EQ(image->size().height, 200);
    const std::string sized = cached(path("big.jpg"), stamp, 300, 300);
    EXPECT_EQ(identify(sized), "PNG 300x200");
    // A local file is decoded where it is: only the sized copy is kept.
    EXPECT_EQ(
        listFolder(e.cacheDir()),
        (std::vector<std::string>{imaging::imageCacheName(path("big.jpg").c_str(), stamp, 300, 300), "ver"}));
    // The cached copy answers the next load, even with the source gone.
    std::filesystem::remove(path("big.jpg"));
    // The stamp has to be passed in here, because with the file deleted there is nothing left to
    // work it out from.
    tlyn::image::ptr again = loader->loadFromCache(at(path("big.jpg"), stamp), box(300, 300));
    ASSERT_TRUE(again.is_valid());
    EXPECT_EQ(again->size().height, 200);
}

// A JPEG larger than the box is decoded at 1/2, 1/4 or 1/8 of its size where
// that still covers the fit; the thumbnail must still be the fit's size and
// look as the full picture scaled in one step does. 1200 x 1200 into 300 is
// decoded at exactly the fit, so the sized file is written from the pixels
// rather than copied from the source.
TEST_F(ImageLoader, ReducedJpegDecodesGiveTheFitOfTheFullPicture) {
    // box is the side of a square box, while width and height are the fit expected inside it.
    struct sizeCase {
        const char* size;
        double box;
        int width, height;
    };
    // 1600x1200 can be decoded at 1/4 (400x300) and still cover 300x225; 2400x300 can go to 1/8.
    // 1000x700 stops at 1/2, as 1/4 would be 250 wide for a fit of 300, and 333x333 can't be
    // reduced at all. 1999x1333 and 1001x3001 don't divide evenly: 1333 * 300 / 1999 is 200.05,
    // rounded to 200.
    const sizeCase cases[] = {
        {"1200x1200", 300, 300, 300}, {"1600x1200", 300, 300, 225}, {"1000x700", 300, 300, 210},
        {"700x1000", 300, 210, 300},  {"333x333", 300, 300, 300},   {"2400x300", 200, 200, 25},
        {"1999x1333", 300, 300, 200}, {"1001x3001", 300, 100, 300},
    };
    for (const sizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string file = path(std::string("p") + c.size + ".jpg");
        // A fractal has detail all over, so a shifted or turned result shows up in the comparison;
        // with a plain colour it would go unnoticed.
        make({"convert", "-size", c.size, "plasma:fractal", "-seed", "7", "-quality", "90", file});
        tlyn::image::ptr thumb = load(file, c.box, c.box);
        ASSERT_TRUE(thumb.is_valid());
        EXPECT_EQ(thumb->size().width, c.width);
        EXPECT_EQ(thumb->size().height, c.height);
        EXPECT_EQ(identify(cached(file, imaging::fileStampOf(file.c_str()), c.box, c.box)),
                  "PNG " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // The reference: the whole picture decoded by the factory, then scaled once to the
        // expected size.
        tlyn::image::ptr direct =
            tlyn::imageFactory::get()->loadFromPath(file.c_str())->resize(c.width, c.height);
        const tlyn::bitmap* a = thumb->nativeBitmap();
        const tlyn::bitmap* b = direct->nativeBitmap();
        // These checks stop the test instead of carrying on, because the loops below dereference
        // both bitmaps and use the first one's dimensions to index the second.
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->width(), b->width());
        ASSERT_EQ(a->height(), b->height());
        double sum = 0;
        int largest = 0;
        for (uint32_t y = 0; y < a->height(); ++y)
            for (uint32_t x = 0; x < a->width() * 4; ++x) {
                // Compares byte by byte, four bytes to a pixel. The casts to int keep the
                // difference signed before abs.
                const int d = std::abs(int(a->row(y)[x]) - int(b->row(y)[x]));
                sum += d;
                largest = std::max(largest, d);
            }
        // Two good filters of the same picture differ by a few levels at
        // most; a shifted, turned or wrongly scaled picture differs by tens.
        EXPECT_LE(largest, 24);
        // The mean over all bytes: for 300 x 300 that is 360000 bytes, so the differences may add
        // up to 900000.
        EXPECT_LE(sum / (double(a->width()) * a->height() * 4), 2.5);
    }
}

TEST_F(ImageLoader, SmallLocalPictureComesUnscaledAndIsStoredAsPng) {
    make({"convert", "-size", "200x100", "xc:blue", path("small.jpg")});
    const uint64_t stamp = imaging::fileStampOf(path("small.jpg").c_str());
    tlyn::image::ptr image = load("file://" + path("small.jpg"), 300, 300);
    ASSERT_TRUE(image.is_valid());
    // 200x100 already fits the 300 box, and a picture is not enlarged to fill it.
    EXPECT_EQ(image->size().width, 200);
    EXPECT_EQ(image->size().height, 100);
    EXPECT_EQ(identify(cached("file://" + path("small.jpg"), stamp, 300, 300)), "PNG 200x100");
}

TEST_F(ImageLoader, RemoteSourceIsKeptAsFetchedAndCopiedForASizeItFits) {
    service_ptr_t<imaging_test::mapped_filesystem> remote = addFilesystem("remotefs");
    // Set before the first load, as the loader asks the file system whether a location is remote
    // when it chooses how to treat it.
    remote->remote = true;
    make({"convert", "-size", "1200x800", "xc:red", path("r.jpg")});
    make({"convert", "-size", "200x100", "xc:red", path("s.jpg")});
    const std::string big = "remotefs://" + path("r.jpg");
    const std::string small = "remotefs://" + path("s.jpg");

    // Width 0: the full picture, and only the full-size file.
    tlyn::image::ptr full = load(big, 0, 300);
    ASSERT_TRUE(full.is_valid());
    EXPECT_EQ(full->size().width, 1200);
    EXPECT_EQ(listFolder(e.cacheDir()),
              (std::vector<std::string>{imaging::imageCacheName(big.c_str(), 0, 0, 0), "ver"}));
    // Equal bytes show that the fetched JPEG was written as it came and not encoded again.
    EXPECT_EQ(readFile(cached(big, 0, 0, 0)), readFile(path("r.jpg")));

    tlyn::image::ptr kept = load(small, 300, 300);
    EXPECT_EQ(kept->size().width, 200);
    // The picture fits its box unscaled, so the sized file is a byte copy of the JPEG. A local
    // picture in the same position is stored as PNG instead.
    EXPECT_EQ(readFile(cached(small, 0, 300, 300)), readFile(path("s.jpg")));

    // The full-size file is read back instead of fetching again.
    const int reads = remote->reads;
    tlyn::image::ptr scaled = load(big, 300, 300);
    EXPECT_EQ(scaled->size().height, 200);
    EXPECT_EQ(remote->reads, reads);
}

TEST_F(ImageLoader, LocationKinds) {
    // Upper-case kind and a braced GUID, to exercise both the case-blind match and the optional
    // braces.
    const char* embedded = "EMBEDDED://{F1E66F4E-FE09-4B94-91A3-67C23ED1445E},/m/a.flac";
    EXPECT_TRUE(imaging::hasLocationKind(embedded, "embedded"));
    imaging::embeddedURL parsed;
    ASSERT_TRUE(imaging::parseEmbeddedURL(embedded, parsed));
    EXPECT_TRUE(parsed.artType == album_art_ids::cover_front);
    EXPECT_EQ(parsed.path, "/m/a.flac");
    // One slash is missing, so the text after the kind is not "://".
    EXPECT_FALSE(imaging::hasLocationKind("embedded:/x", "embedded"));
    // "folder" is merely the beginning of "folderpic" and must not be taken for it.
    EXPECT_FALSE(imaging::hasLocationKind("folder://x", "folderpic"));
    EXPECT_FALSE(imaging::parseEmbeddedURL("embedded://nocomma", parsed));

    const tlyn::array::ptr names = loader->folderPictureNames();
    // Two base names with 12 extensions each make 24, so index 12 is the first "cover" name and 23
    // the last.
    ASSERT_EQ(names->count(), 24u);
    EXPECT_STREQ(names->item_t<tlyn::string>(0)->c_str(), "folder.jpg");
    EXPECT_STREQ(names->item_t<tlyn::string>(12)->c_str(), "cover.jpg");
    EXPECT_STREQ(names->item_t<tlyn::string>(23)->c_str(), "cover.avif");
}

TEST_F(ImageLoader, FolderPictureNamesComeBeforeCoverNames) {
    std::filesystem::create_directories(path("album"));
    // Blue picture under a mixed-case name. It still matches "cover.jpg" because names are
    // compared lower-cased, so it is a real rival to the red one.
    make({"convert", "-size", "20x20", "xc:blue", "JPEG:" + path("album/Cover.JPG")});
    make({"convert", "-size", "20x20", "xc:red", path("album/folder.png")});
    tlyn::image::ptr image = load("folderpic://" + path("album"), 0, 0);
    ASSERT_TRUE(image.is_valid());
    // Red wins: "folder.png" is at index 6 of the name list and "cover.jpg" at 12. The list
    // decides, not the order of the folder's entries.
    EXPECT_GT(channel(image, 2), 250);
    EXPECT_LT(channel(image, 0), 5);
}

TEST_F(ImageLoader, FolderWithoutPictureIsRememberedAsEmpty) {
    service_ptr_t<imaging_test::mapped_filesystem> counting = addFilesystem("countfs");
    std::filesystem::create_directories(path("none"));
    // The folder has an entry, but none with a picture name, so the listing succeeds and finds
    // nothing.
    imaging_test::writeFile(path("none/notes.txt"), "x", 1);
    // A location within a location: the folder part has a scheme of its own, which sends the
    // listing through the counting file system.
    const std::string location = "folderpic://countfs://" + path("none");
    EXPECT_TRUE(load(location, 300, 300).is_empty());
    EXPECT_EQ(counting->listings, 1);
    const std::string marker = cached(location, 0, 0, 0);
    ASSERT_TRUE(std::filesystem::exists(marker));
    // The empty file under the full-size name records that there is no picture. It answers
    // requests of both sizes below, so the folder is not listed again.
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
    EXPECT_TRUE(load(location, 300, 300).is_empty());
    EXPECT_TRUE(load(location, 0, 0).is_empty());
    EXPECT_EQ(counting->listings, 1);
}

// The track database's handles for tracks that only know their location.
class location_metadb : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = new service_impl_t<sdk_test::location_handle>(location);
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

TEST_F(ImageLoader, LocationsWithoutAPictureGiveNull) {
    // Track images ask the album-art manager, which reads the tracks
    // through the track database.
    e.api.add<metadb>(service_ptr_t<metadb>(new service_impl_t<location_metadb>()));
    // In order: a bad art type, an embedded location without ',', a stock name, a track that
    // doesn't exist, a track location without ',', a scheme that no file system claims, and a
    // missing file.
    const char* cases[] = {
        "embedded://not-a-guid,/x", "embedded://{F1E66F4E-FE09-4B94-91A3-67C23ED1445E}",
        "stockimage://play",        "trackimage://{F1E66F4E-FE09-4B94-91A3-67C23ED1445E},/m/a.flac",
        "trackimage://no-comma",    "nofs://x.png",
        "/nowhere/at/all.png",
    };
    for (const char* text : cases) {
        // Fetching may throw for these, but the loader has to turn that into an empty pointer. The
        // text is added to both checks so that a failure names its case.
        EXPECT_NO_THROW(EXPECT_TRUE(load(text, 300, 300).is_empty()) << text) << text;
    }
    // Nothing was worth a cache file.
    EXPECT_EQ(listFolder(e.cacheDir()), std::vector<std::string>{"ver"});
}

// An album-art manager with one picture for every track.
class one_picture_manager : public album_art_manager_v3 {
public:
    std::vector<uint8_t> picture;
    std::vector<std::string> asked; // "<path>|<subsong>"

    using album_art_manager_v3::open;
    service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         tamberlyne_io::abort_callback& abort) override {
        // Passes on to the overload with a config, so requests are recorded in one place whichever
        // overload is called.
        return open(items, types, nullptr, abort);
    }
    service_ptr_t<album_art_extractor_instance_v2> open_stub(tamberlyne_io::abort_callback&) override {
        return {};
    }
    service_ptr_t<album_art_extractor_instance_v2>
    open(const zcl::list_base_const_t<metadb_handle_ptr>& items, const zcl::list_base_const_t<GUID>& types,
         art_search_config* config, tamberlyne_io::abort_callback&) override {
        EXPECT_EQ(config, nullptr);
        EXPECT_EQ(types.get_count(), 1u);
        metadb_handle_ptr track;
        // Takes the first track without checking the count, so the list must not be empty.
        items.get_item(track, 0);
        asked.push_back(std::string(track->get_location().get_path()) + "|" +
                        std::to_string(track->get_location().get_subsong()));
        return new service_impl_t<reader>(picture);
    }

private:
    // Owns its bytes, so it stays usable after the manager or its picture has changed.
    class reader : public album_art_extractor_instance_v2 {
    public:
        explicit reader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
        tlyn::memBlock::ptr query(const GUID& what, tamberlyne_io::abort_callback&) override {
            // A missing kind is reported by throwing, not by an empty block; the loader must turn
            // this into an empty result.
            if (!(what == album_art_ids::cover_front)) throw exception_album_art_not_found();
            return tlyn::makeMemBlock(m_bytes.data(), m_bytes.size());
        }
        service_ptr_t<album_art_path_list> query_paths(const GUID&, tamberlyne_io::abort_callback&) override {
            throw exception_album_art_not_found();
        }

    private:
        std::vector<uint8_t> m_bytes;
    };
};

TEST_F(ImageLoader, TrackImageAsksTheAlbumArtManager) {
    make({"convert", "-size", "40x30", "xc:lime", path("art.png")});
    service_ptr_t<one_picture_manager> manager = new service_impl_t<one_picture_manager>();
    manager->picture = readFile(path("art.png"));
    // Removes the managers already registered, so the request can't be answered by another one.
    e.api.clear_class(album_art_manager_v2::class_guid);
    e.api.add<album_art_manager_v2>(service_ptr_t<album_art_manager_v2>(manager.get_ptr()));
    e.api.add<metadb>(service_ptr_t<metadb>(new service_impl_t<location_metadb>()));

    const std::string front = "trackimage://{F1E66F4E-FE09-4B94-91A3-67C23ED1445E},/m/a.flac";
    tlyn::image::ptr image = load(front, 0, 0);
    ASSERT_TRUE(image.is_valid());
    EXPECT_EQ(image->size().width, 40);
    // The art type is cut off at the ',' and the rest becomes the track's path, with subsong 0.
    EXPECT_EQ(manager->asked, std::vector<std::string>{"/m/a.flac|0"});
    // The picture is decoded in memory: nothing to keep at full size.
    EXPECT_EQ(listFolder(e.cacheDir()), std::vector<std::string>{"ver"});
    // A kind the manager has no picture of.
    EXPECT_TRUE(load("trackimage://{CB552D19-86D5-434C-AC77-BB24ED567EE4},/m/a.flac", 0, 0).is_empty());
}

TEST_F(ImageLoader, TrackImageOfAFlacFileThroughTheAlbumArtManager) {
    e.api.add<metadb>(service_ptr_t<metadb>(new service_impl_t<location_metadb>()));
    make({"sox", "-n", "-r", "44100", "-c", "2", path("a.wav"), "synth", "1", "sine", "440"});
    make({"flac", "-s", "-f", "-o", path("a.flac"), path("a.wav")});
    make({"convert", "-size", "640x480", "xc:lime", path("front.png")});
    // Type 3 is the front cover in FLAC's picture block, which matches the art type asked for
    // below. The empty fields are left for metaflac to fill in from the file.
    make({"metaflac", "--import-picture-from=3||||" + path("front.png"), path("a.flac")});
    const std::string location =
        "trackimage://{F1E66F4E-FE09-4B94-91A3-67C23ED1445E},file://" + path("a.flac");
    tlyn::image::ptr image = load(location, 300, 300);
    ASSERT_TRUE(image.is_valid());
    EXPECT_EQ(image->size().width, 300);
    // 640x480 scaled by 300/640 gives 300x225.
    EXPECT_EQ(image->size().height, 225);
    EXPECT_GT(channel(image, 1), 250);
    // The location itself carries no stamp and none is taken from the FLAC file, so the cached
    // name uses 0.
    EXPECT_EQ(identify(cached(location, 0, 300, 300)), "PNG 300x225");
}

TEST_F(ImageLoader, OneLocationIsNeverLoadedTwiceAtOnce) {
    service_ptr_t<imaging_test::mapped_filesystem> gated = addFilesystem("gatefs");
    gate g;
    // Runs on the worker that fetches and uses the gate by reference, so the workers must be
    // joined before the gate goes out of scope.
    gated->beforeRead = [&](const char*) { g.wait(); };
    make({"convert", "-size", "400x400", "xc:red", path("g.png")});
    const std::string location = "gatefs://" + path("g.png");
    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    // Both handles are kept until the end, because releasing a request's last handle cancels it.
    service_ptr first = loader->beginLoad(at(location), box(100, 100), receiver);
    service_ptr second = loader->beginLoad(at(location), box(200, 200), receiver);
    ASSERT_TRUE(g.waitForWaiters(1));
    // Time for a second worker to reach the gate if it were let through.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g.open();
    e.pool->join_all();
    e.mainQueue->run_all();
    // Would be 2 if both workers had been let into the fetch for this location together.
    EXPECT_EQ(g.maxWaiting(), 1);
    ASSERT_EQ(receiver->images.size(), 2u);
    std::vector<double> widths;
    for (const tlyn::image::ptr& image : receiver->images)
        widths.push_back(image->size().width);
    // The order of the two deliveries isn't fixed, so the widths are sorted before comparing.
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<double>{100, 200}));
    EXPECT_EQ(receiver->onMain, (std::vector<bool>{true, true}));
}

TEST_F(ImageLoader, HandleReleasedBeforeTheLoadStartsCancelsIt) {
    service_ptr_t<imaging_test::mapped_filesystem> counting = addFilesystem("countfs");
    service_ptr_t<held_pool> pool = holdJobs();
    make({"convert", "-size", "40x40", "xc:red", path("c.png")});
    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    service_ptr handle = loader->beginLoad(at("countfs://" + path("c.png")), box(10, 10), receiver);
    handle.release();
    // Releasing the handle does not take the job back from the pool. The job still runs, and finds
    // nothing to fetch.
    ASSERT_EQ(pool->count(), 1u);
    pool->run(0);
    e.mainQueue->run_all();
    EXPECT_EQ(counting->reads, 0);
    EXPECT_TRUE(receiver->images.empty());
}

TEST_F(ImageLoader, EachLocalRequestStartsAJobAndTheFirstDrainsTheQueue) {
    service_ptr_t<held_pool> pool = holdJobs();
    make({"convert", "-size", "40x40", "xc:red", path("a.png")});
    make({"convert", "-size", "40x40", "xc:blue", path("b.png")});
    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    service_ptr a = loader->beginLoad(at(path("a.png")), box(20, 20), receiver);
    service_ptr b = loader->beginLoad(at(path("b.png")), box(20, 20), receiver);
    ASSERT_EQ(pool->count(), 2u);
    pool->run(0);
    // Nothing reaches a receiver before the main thread runs its queue.
    EXPECT_TRUE(receiver->images.empty());
    // Both deliveries are waiting, though just one of the two jobs has run: it served the second
    // request as well.
    EXPECT_EQ(e.mainQueue->size(), 2u);
    pool->run(1); // finds the queue empty
    EXPECT_EQ(e.mainQueue->size(), 2u);
    e.mainQueue->run_all();
    ASSERT_EQ(receiver->images.size(), 2u);
    // Red first, then blue: requests are served in the order in which they were made.
    EXPECT_GT(channel(receiver->images[0], 2), 250);
    EXPECT_GT(channel(receiver->images[1], 0), 250);
    EXPECT_EQ(receiver->onMain, (std::vector<bool>{true, true}));
}

TEST_F(ImageLoader, ReceiverThatLoadsAgainGetsItsOwnDelivery) {
    make({"convert", "-size", "40x40", "xc:red", path("a.png")});
    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    service_ptr inner;
    receiver->then = [&](const tlyn::image::ptr&) {
        // The check limits this to one extra load; without it the second delivery would start a
        // third.
        if (inner.is_empty()) inner = loader->beginLoad(at(path("a.png")), box(10, 10), receiver);
    };
    service_ptr outer = loader->beginLoad(at(path("a.png")), box(20, 20), receiver);
    // Two rounds are needed. The first delivers the outer load, whose callback starts the inner
    // one; the second waits for that and delivers it.
    e.pool->join_all();
    e.mainQueue->run_all();
    e.pool->join_all();
    e.mainQueue->run_all();
    ASSERT_EQ(receiver->images.size(), 2u);
    EXPECT_EQ(receiver->images[0]->size().width, 20);
    EXPECT_EQ(receiver->images[1]->size().width, 10);
}

TEST_F(ImageLoader, HandleReleasedOnAWorkerWhileLoadingDeliversNothing) {
    service_ptr_t<imaging_test::mapped_filesystem> gated = addFilesystem("gatefs");
    make({"convert", "-size", "40x40", "xc:red", path("w.png")});
    gate g;
    service_ptr handle;
    // The worker lets go of the request's only handle in the middle of its
    // fetch, while the main thread may be reading the flag.
    gated->beforeRead = [&](const char*) {
        // The gate also sets the order: the main thread stores the handle before opening it, so
        // the release here can't run before the assignment.
        g.wait();
        handle.release();
    };
    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    handle = loader->beginLoad(at("gatefs://" + path("w.png")), box(10, 10), receiver);
    g.open();
    e.pool->join_all();
    e.mainQueue->run_all();
    EXPECT_TRUE(handle.is_empty());
    EXPECT_TRUE(receiver->images.empty());
    // The fetch had already begun and was carried out; what the release prevents is the delivery.
    EXPECT_EQ(gated->reads, 1);
}

// Linux lists one folder per thread under /proc/self/task, with the thread's name in its comm
// file. A thread that ends between the listing and the read gives an empty name, and the result is
// empty if the list can't be opened.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return names;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    ::closedir(tasks);
    return names;
}

TEST_F(ImageLoader, RemoteRequestsStartTwoNamedThreads) {
    // The first remote request is held at a gate, so the threads are
    // counted before any fetch could start helper threads of its own (which
    // would take their creator's name).
    service_ptr_t<imaging_test::mapped_filesystem> remote = addFilesystem("remotefs");
    remote->remote = true;
    gate g;
    remote->beforeRead = [&](const char*) { g.wait(); };
    make({"convert", "-size", "40x40", "xc:red", path("held.jpg")});
    std::filesystem::create_directories(path("www"));
    make({"convert", "-size", "1200x800", "xc:red", path("www/a.jpg")});
    // The server's workers run as nobody, who reads the pictures.
    std::filesystem::permissions(e.dir, std::filesystem::perms(0755));
    auto server = std::make_unique<kvtest::nginxServer>(e.dir, path("www"));
    const std::string url = server->url("/a.jpg");
    // Checked first, so that a URL not taken as remote fails here instead of in the thread and
    // pool counts below.
    ASSERT_TRUE(imaging::isRemoteLocation(url.c_str()));

    service_ptr_t<recording_receiver> receiver = new service_impl_t<recording_receiver>();
    service_ptr held = loader->beginLoad(at("remotefs://" + path("held.jpg")), box(0, 0), receiver);
    auto loaders = [] {
        const std::vector<std::string> names = threadNames();
        // The name is exactly 15 characters, the longest that Linux keeps for a thread, so it can
        // be compared whole.
        return std::count(names.begin(), names.end(), "TLYN Image Load");
    };
    // The threads name themselves as they start.
    for (int i = 0; i < 6000 && loaders() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(g.waitForWaiters(1));
    EXPECT_EQ(loaders(), 2);
    EXPECT_EQ(e.tasks->running(), 2);

    // HTTP pictures go to the same two threads.
    service_ptr big = loader->beginLoad(at(url), box(300, 300), receiver);
    service_ptr small = loader->beginLoad(at(url), box(150, 150), receiver);
    g.open();
    for (int i = 0; i < 6000 && e.mainQueue->size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.mainQueue->run_all();
    ASSERT_EQ(receiver->images.size(), 3u);
    double heights = 0;
    for (const tlyn::image::ptr& image : receiver->images) {
        ASSERT_TRUE(image.is_valid());
        heights += image->size().height;
    }
    // A sum doesn't depend on the order of delivery: 40 for the held picture at full size, 200 for
    // 1200x800 in a 300 box and 100 for the same in a 150 box.
    EXPECT_EQ(heights, 40 + 200 + 100);
    // The CPU pool got no job: remote requests are served by the two threads alone.
    EXPECT_EQ(e.pool->started(), 0u);
    // Shutdown ends both threads.
    static_cast<tamberlyne_io::abort_callback_impl&>(e.tasks->get_shutdown_abort()).abort();
    EXPECT_TRUE(e.tasks->wait_idle());
}

TEST_F(ImageLoader, FolderPictureBesideATrackFromSourceToCache) {
    std::filesystem::create_directories(path("album"));
    make({"sox", "-n", "-r", "44100", "-c", "2", path("album/a.wav"), "synth", "3", "sine", "440"});
    make({"flac", "-s", "-f", "-o", path("album/a.flac"), path("album/a.wav")});
    std::filesystem::remove(path("album/a.wav"));
    // The gradient runs from red at the top to blue at the bottom, so a picture turned upside down
    // would fail the colour check.
    make({"convert", "-size", "1200x1200", "gradient:red-blue", path("album/cover.jpg")});
    const std::string location = "folderpic://" + path("album");

    tlyn::image::ptr image = load(location, 300, 300);
    ASSERT_TRUE(image.is_valid());
    EXPECT_EQ(image->size().width, 300);
    EXPECT_EQ(image->size().height, 300);
    EXPECT_GT(channel(image, 2), 200); // red at the top
    const std::string sized = cached(location, 0, 300, 300);
    EXPECT_EQ(identify(sized), "PNG 300x300");
    EXPECT_EQ(listFolder(e.cacheDir()),
              (std::vector<std::string>{imaging::imageCacheName(location.c_str(), 0, 300, 300), "ver"}));

    std::filesystem::remove(path("album/cover.jpg"));
    // With the cover gone, the picture can come from the sized file alone, found again because a
    // folder picture without a given stamp uses 0.
    tlyn::image::ptr kept = load(location, 300, 300);
    ASSERT_TRUE(kept.is_valid());
    EXPECT_GT(channel(kept, 2), 200);

    // A new picture under a new stamp is loaded anew.
    make({"convert", "-size", "600x600", "xc:lime", path("album/cover.jpg")});
    const uint64_t stamp = imaging::fileStampOf(path("album/cover.jpg").c_str());
    // The caller has to pass the stamp, as none is worked out for folder pictures. With 0 the load
    // would find the old red picture in the cache.
    tlyn::image::ptr fresh = load(location, 300, 300, stamp);
    ASSERT_TRUE(fresh.is_valid());
    EXPECT_GT(channel(fresh, 1), 200);
    EXPECT_LT(channel(fresh, 2), 50);
    EXPECT_EQ(identify(cached(location, stamp, 300, 300)), "PNG 300x300");
}

} // namespace
