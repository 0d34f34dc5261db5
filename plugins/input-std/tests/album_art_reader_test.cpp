// Pictures embedded in FLAC and MP3 files made at test time: sox and flac
// make the audio, metaflac imports the pictures, lame and ffmpeg make an MP3
// with an attached picture.
#include "plugins/input-std/album_art_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

namespace {

using namespace media_test;

// Runs a program (no shell) and keeps its standard output; its exit code.
int capture(const std::vector<std::string>& argv, std::string& out) {
    // The pointers borrow the characters of the strings in argv, which outlive the spawn. The cast
    // only satisfies the char* signature, as posix_spawnp does not write through it. The first
    // string is also the program looked up on PATH, so argv must not be empty.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps the two original pipe ends out of the new program. The copy made at
    // descriptor 1 by the dup2 action loses that flag, so the program's standard output does stay
    // open into the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[4096];
    // Reads until no writer is left, which works only because the parent's own write end was
    // closed first. Draining the pipe comes before waitpid, since a child that fills the pipe
    // would block and never exit. The bytes are appended, so a caller that reuses a string has to
    // clear it.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    // Without a started child there is nothing to wait for. The loop above has then already ended,
    // as nobody held the write end.
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1, which the callers' comparison with
    // 0 turns into a test failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies with the explicit length, because picture data holds zero bytes that would end a C string
// early. The block must not be null.
std::string bytesOf(const tlyn::memBlock::ptr& b) {
    return std::string(static_cast<const char*>(b->data()), b->size());
}

TEST(AlbumArtReader, FlacPictureBlocksGiveFrontAndBack) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"flac", "-s", "-f", "-o", dir / "a.flac", dir / "a.wav"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", dir / "front.png"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:blue", dir / "back.png"}), 0);
    // The number in front is the picture type, 3 for the front cover and 4 for the back. The
    // fields between the bars are left empty, so metaflac takes the MIME type and dimensions from
    // the PNG itself.
    ASSERT_EQ(run({"metaflac", "--import-picture-from=3||||" + dir / "front.png", dir / "a.flac"}), 0);
    ASSERT_EQ(run({"metaflac", "--import-picture-from=4||||" + dir / "back.png", dir / "a.flac"}), 0);
    service_impl_single_t<input_std::album_art_reader_service> reader;
    // The extension is given in capitals, so the match has to ignore case.
    EXPECT_TRUE(reader.is_our_path("x.FLAC", "FLAC"));
    EXPECT_FALSE(reader.is_our_path("x.wav", "wav"));
    tamberlyne_io::abort_callback_impl abort;
    const std::string path = "file://" + dir / "a.flac";
    // With an empty file pointer the reader has only the path to open the file from.
    auto instance = reader.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    // The comparison is byte for byte with the imported PNG, so a picture that was decoded and
    // encoded again would fail here.
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_front, abort)), read_bytes(dir / "front.png"));
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_back, abort)), read_bytes(dir / "back.png"));
    // A kind the file lacks is reported by an exception and not by an empty block, so bytesOf is
    // never handed a null for it.
    EXPECT_THROW(instance->query(album_art_ids::disc, abort), exception_album_art_not_found);
}

TEST(AlbumArtReader, Mp3AttachedPictureGivesTheFrontCover) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"lame", "--quiet", dir / "a.wav", dir / "plain.mp3"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:lime", dir / "cover.jpg"}), 0);
    // Maps the audio of the first input and the image of the second. Copying both streams keeps
    // the JPEG bytes as they are, which the comparison below relies on. The comment "Cover
    // (front)" is what ffmpeg turns into the ID3v2 picture type; without it the picture would be
    // written as type "other".
    ASSERT_EQ(run({"ffmpeg",
                   "-loglevel",
                   "error",
                   "-y",
                   "-i",
                   dir / "plain.mp3",
                   "-i",
                   dir / "cover.jpg",
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-c",
                   "copy",
                   "-id3v2_version",
                   "3",
                   "-metadata:s:v",
                   "comment=Cover (front)",
                   "-disposition:v",
                   "attached_pic",
                   dir / "a.mp3"}),
              0);
    service_impl_single_t<input_std::album_art_reader_service> reader;
    tamberlyne_io::abort_callback_impl abort;
    const std::string path = "file://" + dir / "a.mp3";
    auto instance = reader.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    EXPECT_EQ(bytesOf(instance->query(album_art_ids::cover_front, abort)), read_bytes(dir / "cover.jpg"));
    EXPECT_THROW(instance->query(album_art_ids::cover_back, abort), exception_album_art_not_found);
}

TEST(AlbumArtReader, OpusPictureCommentAndMp4CoverAtom) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", dir / "front.png"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:blue", dir / "cover.jpg"}), 0);
    // The picture argument has the form metaflac uses, type 3 first. In the Opus file it ends up
    // as a base64 text comment, so the reader has to decode it before the bytes can match.
    ASSERT_EQ(
        run({"opusenc", "--quiet", "--picture", "3||||" + dir / "front.png", dir / "a.wav", dir / "a.opus"}),
        0);
    // The audio is encoded to AAC while the image stream is copied, so the cover in the MP4 file
    // is still the exact content of cover.jpg.
    ASSERT_EQ(
        run({"ffmpeg", "-loglevel", "error", "-y", "-i", dir / "a.wav", "-i", dir / "cover.jpg", "-map", "0",
             "-map", "1", "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic", dir / "a.m4a"}),
        0);
    service_impl_single_t<input_std::album_art_reader_service> reader;
    tamberlyne_io::abort_callback_impl abort;
    const std::string opus = "file://" + dir / "a.opus";
    const std::string m4a = "file://" + dir / "a.m4a";
    // The opened instance is a temporary that lives to the end of the whole expression, long
    // enough for bytesOf to copy the block.
    EXPECT_EQ(bytesOf(reader.open(tamberlyne_io::file_ptr(), opus.c_str(), abort)
                          ->query(album_art_ids::cover_front, abort)),
              read_bytes(dir / "front.png"));
    auto mp4 = reader.open(tamberlyne_io::file_ptr(), m4a.c_str(), abort);
    EXPECT_EQ(bytesOf(mp4->query(album_art_ids::cover_front, abort)), read_bytes(dir / "cover.jpg"));
    // A cover atom has no picture type, so its image counts as the front cover and a request for
    // the back finds nothing.
    EXPECT_THROW(mp4->query(album_art_ids::cover_back, abort), exception_album_art_not_found);
}

TEST(AlbumArtWriter, BackCoverSetAndAllRemovedLeaveTheAudioAlone) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"flac", "-s", "-f", "-o", dir / "a.flac", dir / "a.wav"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:blue", dir / "back.png"}), 0);
    std::string md5Before, md5After, listing, types;
    // The sum comes from the STREAMINFO block, where the encoder stored the MD5 of the samples. It
    // is taken before the first edit, so that the value after both commits can be held against it.
    ASSERT_EQ(capture({"metaflac", "--show-md5sum", dir / "a.flac"}, md5Before), 0);

    service_impl_single_t<input_std::album_art_writer_service> writer;
    tamberlyne_io::abort_callback_impl abort;
    const std::string path = "file://" + dir / "a.flac";
    const std::string back = read_bytes(dir / "back.png");
    auto editor = writer.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    editor->set(album_art_ids::cover_back, tlyn::makeMemBlock(back.data(), back.size()), abort);
    editor->commit(abort);
    // Exports the first picture block. The file had none before the commit, so this has to be the
    // new back cover.
    ASSERT_EQ(run({"metaflac", "--export-picture-to=" + dir / "out.png", dir / "a.flac"}), 0);
    EXPECT_EQ(read_bytes(dir / "out.png"), back);
    ASSERT_EQ(capture({"metaflac", "--list", "--block-type=PICTURE", dir / "a.flac"}, types), 0);
    // The type number is checked apart from the bytes. The block's own line in the listing reads
    // "type: 6 (PICTURE)", so only the picture's type can match 4.
    EXPECT_NE(types.find("type: 4"), std::string::npos) << types;

    // A second editor has to read the picture from the file, whereas the first might answer from
    // what it was just given.
    auto again = writer.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
    EXPECT_EQ(bytesOf(again->query(album_art_ids::cover_back, abort)), back);
    service_ptr_t<album_art_editor_instance_v2> all;
    // Removing everything is offered by the version-2 interface alone, so the editor must answer
    // this query before it can be called.
    ASSERT_TRUE(again->service_query_t(all));
    all->remove_all();
    all->commit(abort);
    ASSERT_EQ(capture({"metaflac", "--list", "--block-type=PICTURE", dir / "a.flac"}, listing), 0);
    // The listing goes into a string of its own, as capture appends. Empty output means no picture
    // block is left, not even an empty one.
    EXPECT_EQ(listing, "");
    ASSERT_EQ(capture({"metaflac", "--show-md5sum", dir / "a.flac"}, md5After), 0);
    EXPECT_EQ(md5After, md5Before);
}

// What a second reader (python3-mutagen) finds in the file: the number of
// pictures, and the bytes of the first one of the type number written to out.
int peer_pictures(const std::string& path, int type, const std::string& out, std::string& count) {
    // The three branches follow how the containers keep pictures: ID3 frames, MP4 cover atoms,
    // which are all reported as type 3, and base64 comments in Ogg files. The first picture of the
    // wanted type goes to the output file, which is not created when none matches. The last line
    // prints, for example, "1 long"; the half-second limit tells the one-second tone from a file
    // that lost its audio.
    static const char* script = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
pictures = []
if f.tags is not None and hasattr(f.tags, 'getall'):
    pictures = [(p.type, p.data) for p in f.tags.getall('APIC')]
elif f.tags is not None and 'covr' in f.tags:
    pictures = [(3, bytes(c)) for c in f.tags['covr']]
elif f.tags is not None:
    for text in f.tags.get('metadata_block_picture', []):
        p = Picture(base64.b64decode(text))
        pictures.append((p.type, p.data))
for kind, data in pictures:
    if kind == int(sys.argv[2]):
        open(sys.argv[3], 'wb').write(data)
        break
print(len(pictures), 'long' if f.info.length > 0.5 else 'short')
)";
    // With -c the script's arguments start at sys.argv[1], so path, type and out arrive there as
    // 1, 2 and 3.
    return capture({"/usr/bin/python3", "-c", script, path, std::to_string(type), out}, count);
}

TEST(AlbumArtWriter, Mp3OggAndMp4PicturesAreWrittenAndRemovedAsAnotherReaderSeesThem) {
    fs_test::install();
    temp_folder dir;
    ASSERT_EQ(run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", dir / "a.wav", "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:blue", dir / "new.png"}), 0);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", dir / "old.jpg"}), 0);
    ASSERT_EQ(run({"lame", "--quiet", dir / "a.wav", dir / "a.mp3"}), 0);
    ASSERT_EQ(run({"opusenc", "--quiet", "--picture", "3||||" + dir / "old.jpg", dir / "a.wav", dir / "a.opus"}), 0);
    ASSERT_EQ(run({"oggenc", "--quiet", "-o", dir / "a.ogg", dir / "a.wav"}), 0);
    ASSERT_EQ(run({"ffmpeg", "-loglevel", "error", "-y", "-i", dir / "a.wav", "-c:a", "aac", dir / "a.m4a"}), 0);
    const std::string picture = read_bytes(dir / "new.png");
    // Each row pairs the SDK's picture kind with the number the peer script sees for it. The kinds
    // differ between rows, so a writer that stored everything as a front cover would fail on the
    // first three.
    struct row {
        const char* name;
        GUID kind;
        int type;
        int before; // pictures in the file as made
    } const rows[] = {
        {"a.mp3", album_art_ids::cover_back, 4, 0},
        {"a.opus", album_art_ids::artist, 8, 1},
        {"a.ogg", album_art_ids::disc, 6, 0},
        {"a.m4a", album_art_ids::cover_front, 3, 0},
    };
    service_impl_single_t<input_std::album_art_writer_service> writer;
    tamberlyne_io::abort_callback_impl abort;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = "file://" + dir / r.name;
        ASSERT_TRUE(writer.is_our_path(path.c_str(), tamberlyne_io::filesystem::g_get_extension(path.c_str()).c_str()));
        auto editor = writer.open(tamberlyne_io::file_ptr(), path.c_str(), abort);
        editor->set(r.kind, tlyn::makeMemBlock(picture.data(), picture.size()), abort);
        editor->commit(abort);
        // Starts empty for each file because capture appends. The output file is deleted as well,
        // so the bytes of the row before cannot pass for this one's.
        std::string seen;
        ::unlink((dir / "out").c_str());
        ASSERT_EQ(peer_pictures(dir / r.name, r.type, dir / "out", seen), 0);
        // The Opus file was made with a front cover, so adding an artist picture must give "2
        // long"; the other three give "1 long". This shows that setting one kind leaves the others
        // in place.
        EXPECT_EQ(seen, std::to_string(r.before + 1) + " long\n");
        EXPECT_EQ(read_bytes(dir / "out"), picture);
        EXPECT_EQ(bytesOf(writer.open(tamberlyne_io::file_ptr(), path.c_str(), abort)->query(r.kind, abort)),
                  picture);

        service_ptr_t<album_art_editor_instance_v2> all;
        // The editor opened here is a temporary, so from now on the queried pointer is what holds
        // it.
        ASSERT_TRUE(writer.open(tamberlyne_io::file_ptr(), path.c_str(), abort)->service_query_t(all));
        all->remove_all();
        all->commit(abort);
        // Without this the text would read "1 long" followed by "0 long", and the comparison would
        // fail.
        seen.clear();
        ASSERT_EQ(peer_pictures(dir / r.name, r.type, dir / "out", seen), 0);
        EXPECT_EQ(seen, "0 long\n") << "no picture left, the audio still there";
    }
    // MP4 files carry front covers alone.
    const std::string m4a = "file://" + dir / "a.m4a";
    // The refusal is expected from set itself, before any commit, so the caller learns of it while
    // the file is still untouched.
    auto mp4 = writer.open(tamberlyne_io::file_ptr(), m4a.c_str(), abort);
    EXPECT_THROW(mp4->set(album_art_ids::cover_back, tlyn::makeMemBlock(picture.data(), picture.size()), abort),
                 exception_album_art_unsupported_format);
}

} // namespace
