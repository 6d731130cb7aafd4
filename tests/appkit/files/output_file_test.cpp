// The one output writer: what each kind of path becomes, what a replaced file keeps, names at the
// length limit, bytes handed over in pieces, and that a write that fails part way (a full disk, a
// file size limit, a FIFO nobody reads or stops reading, a maker that gives up) says so and leaves
// what was there.
#include "appkit/files/OutputFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kestrune::appkit::writeOutputFile;

std::string contents (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

struct Folder
{
    fs::path root = fs::temp_directory_path() / ("quen-writer-" + std::to_string (::getpid()));
    Folder()
    {
        fs::remove_all (root);
        fs::create_directories (root);
    }
    ~Folder() { fs::remove_all (root); }

    std::size_t entries (const fs::path& folder) const
    {
        return static_cast<std::size_t> (std::distance (fs::directory_iterator (folder), fs::directory_iterator()));
    }
};

mode_t modeOf (const fs::path& p)
{
    struct stat st {};
    ::stat (p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST (OutputFile, RegularFilesAreReplacedAndLinksFollowedToTheirTarget)
{
    const Folder folder;
    const auto& root = folder.root;
    fs::create_directories (root / "a");
    fs::create_directories (root / "b");
    std::ofstream (root / "a/old.txt") << "old";
    std::ofstream (root / "b/target.txt") << "old";
    fs::create_symlink ("../b/target.txt", root / "a/link.txt");      // relative, into another folder
    fs::create_symlink ("link.txt", root / "a/chain.txt");            // a link to a link
    fs::create_symlink ("../b/new.txt", root / "a/dangling.txt");     // names a file still to make
    fs::create_symlink ("loop2", root / "a/loop1");
    fs::create_symlink ("loop1", root / "a/loop2");

    struct Case { const char* path; const char* written; const char* why; };
    const Case cases[] = {
        { "a/fresh.txt", "a/fresh.txt", "" },
        { "a/old.txt", "a/old.txt", "" },
        { "a/link.txt", "b/target.txt", "" },
        { "a/chain.txt", "b/target.txt", "" },
        { "a/dangling.txt", "b/new.txt", "" },
        { "a/loop1", nullptr, "Too many levels of symbolic links" },
        { "b", nullptr, "a folder" },
        { "missing/x.txt", nullptr, "No such file or directory" },
    };
    for (const auto& c : cases)
    {
        const std::string text = std::string ("written to ") + c.path;
        EXPECT_EQ (writeOutputFile (root / c.path, text), c.why) << c.path;
        if (c.written != nullptr)
        {
            EXPECT_EQ (contents (root / c.written), text) << c.path;
        }
    }
    for (const char* link : { "a/link.txt", "a/chain.txt", "a/dangling.txt" })
        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (root / link))) << link;
    // Nothing but what was there and what was written: no temporary file is left.
    EXPECT_EQ (folder.entries (root / "a") + folder.entries (root / "b"), 9u);
}

TEST (OutputFile, AWriteThatMustNotReplaceLeavesAnExistingFileOfAnyKind)
{
    const Folder folder;
    std::ofstream (folder.root / "taken") << "kept";
    fs::create_symlink ("nowhere", folder.root / "link");
    kestrune::appkit::WriteOptions keep;
    keep.replaceExisting = false;
    EXPECT_EQ (writeOutputFile (folder.root / "taken", "new", keep), "File exists");
    EXPECT_EQ (contents (folder.root / "taken"), "kept");
    EXPECT_EQ (writeOutputFile (folder.root / "free", "new", keep), "");
    EXPECT_EQ (contents (folder.root / "free"), "new");
    EXPECT_EQ (writeOutputFile (folder.root / "link", "new", keep), "");   // a dangling link names a free file
    EXPECT_EQ (contents (folder.root / "nowhere"), "new");
    EXPECT_EQ (folder.entries (folder.root), 4u);
}

TEST (OutputFile, AReplacedFileKeepsItsModeAndOwnerAndANewOneTakesTheUmask)
{
    const Folder folder;
    const auto file = folder.root / "kept";
    for (const mode_t mode : { 0600, 0640, 0755, 0444, 0604 })
    {
        std::ofstream (file) << "old";
        fs::permissions (file, static_cast<fs::perms> (mode));
        ASSERT_EQ (writeOutputFile (file, "new"), "");
        EXPECT_EQ (modeOf (file), mode) << std::oct << mode;
        EXPECT_EQ (contents (file), "new");
        fs::remove (file);
    }
    const mode_t before = ::umask (027);
    EXPECT_EQ (writeOutputFile (folder.root / "fresh", "new"), "");
    ::umask (before);
    EXPECT_EQ (modeOf (folder.root / "fresh"), 0640u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner takes root";
    std::ofstream (file) << "old";
    ASSERT_EQ (::chown (file.c_str(), 4321, 8765), 0);
    ASSERT_EQ (writeOutputFile (file, "new"), "");
    struct stat st {};
    ASSERT_EQ (::stat (file.c_str(), &st), 0);
    EXPECT_EQ (st.st_uid, 4321u);
    EXPECT_EQ (st.st_gid, 8765u);
}

TEST (OutputFile, NamesUpToTheLongestAFileSystemTakesAreWritten)
{
    const Folder folder;
    for (const std::size_t length : { 1, 200, 240, 250, 255 })
    {
        const std::string name (length, 'n');
        EXPECT_EQ (writeOutputFile (folder.root / name, "text"), "") << length;
        EXPECT_EQ (contents (folder.root / name), "text") << length;
        EXPECT_EQ (writeOutputFile (folder.root / name, "again"), "") << length;   // over an existing one
    }
    // A temporary name fits and stays whole UTF-8 whatever the name's length: 'é' is two bytes.
    std::string accents;
    for (int i = 0; i < 140; ++i)
        accents += "\xc3\xa9";
    for (std::size_t bytes = 0; bytes <= accents.size(); bytes += 2)
    {
        const auto temp = kestrune::appkit::temporaryNameFor (accents.substr (0, bytes), 4000000000u);
        EXPECT_LE (temp.size(), 255u);
        EXPECT_EQ (temp.find ("\xc3."), std::string::npos) << bytes;   // no lead byte cut from its follower
    }
    EXPECT_EQ (writeOutputFile (folder.root / accents.substr (0, 254), "text"), "");
}

TEST (OutputFile, AFailedWriteSaysWhyAndLeavesThePreviousFile)
{
    const Folder folder;
    const auto file = folder.root / "good.wav";
    const std::string good = "a good file";
    std::ofstream (file) << good;
    const std::string big (64 * 1024, 'x');

    // A file size limit makes the write fail part way, as a full disk does.
    struct rlimit before {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto why = writeOutputFile (file, big);
    ::setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, oldHandler);
    EXPECT_EQ (why, "File too large");
    EXPECT_EQ (contents (file), good);
    EXPECT_EQ (folder.entries (folder.root), 1u);   // the temporary file is gone

    // A device that is always full, written through.
    if (fs::exists ("/dev/full"))
    {
        EXPECT_EQ (writeOutputFile ("/dev/full", big), "No space left on device");
    }
    EXPECT_EQ (writeOutputFile ("/dev/null", big), "");
}

// Bytes handed over in pieces arrive in order, to a regular file, through a link and into a
// device; a maker that gives up part way is the write's failure, and the file it was to replace
// keeps what it had, with no temporary file left beside it.
TEST (OutputFile, BytesInPiecesArriveInOrderAndAMakerThatGivesUpReplacesNothing)
{
    const Folder folder;
    const auto file = folder.root / "out.wav";
    std::ofstream (file) << "what was there";
    fs::create_symlink ("out.wav", folder.root / "link.wav");
    const std::vector<std::string> pieces { "RIFF", "", std::string (300000, 'a'), "b", std::string (70000, 'c') };
    std::string whole;
    for (const auto& p : pieces)
        whole += p;
    auto maker = [&] (std::size_t giveUpAt) {
        return [&pieces, giveUpAt, k = std::size_t { 0 }] (std::string_view& piece, std::string& gaveUp) mutable {
            if (k == giveUpAt)
            {
                gaveUp = "the audio was not finished";
                return false;
            }
            if (k == pieces.size())
                return false;
            piece = pieces[k++];
            return true;
        };
    };

    EXPECT_EQ (writeOutputFile (file, maker (2)), "the audio was not finished");
    EXPECT_EQ (contents (file), "what was there");
    EXPECT_EQ (folder.entries (folder.root), 2u);
    EXPECT_EQ (writeOutputFile (folder.root / "link.wav", maker (4)), "the audio was not finished");
    EXPECT_EQ (contents (file), "what was there");
    EXPECT_EQ (folder.entries (folder.root), 2u);

    EXPECT_EQ (writeOutputFile (folder.root / "link.wav", maker (pieces.size() + 1)), "");
    EXPECT_EQ (contents (file), whole);
    EXPECT_TRUE (fs::is_symlink (folder.root / "link.wav"));
    EXPECT_EQ (writeOutputFile (folder.root / "new.wav", maker (pieces.size() + 1)), "");
    EXPECT_EQ (contents (folder.root / "new.wav"), whole);
    EXPECT_EQ (writeOutputFile ("/dev/null", maker (pieces.size() + 1)), "");
}

TEST (OutputFile, AFifoIsWaitedForABoundedTimeAndAReaderThatLeavesIsAFailureNotASignal)
{
    const Folder folder;
    const auto fifo = folder.root / "fifo";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    kestrune::appkit::WriteOptions options;
    options.fifoWaitSeconds = 0.2;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (writeOutputFile (fifo, "nobody reads", options), "no process opened the FIFO for reading within 0.2 s");
    const auto waited = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_GE (waited, 0.2);
    EXPECT_LT (waited, 2.0);

    // No wait (a write on the message thread): refused at once, and a reader already there gets
    // every byte.
    options.fifoWaitSeconds = 0.0;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ (writeOutputFile (fifo, "nobody reads", options), "no process has the FIFO open for reading");
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count(), 0.1);
    {
        const int waiting = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE (waiting, 0);
        EXPECT_EQ (writeOutputFile (fifo, "read at once", options), "");
        char got[32] = {};
        EXPECT_EQ (::read (waiting, got, sizeof (got)), 12);
        EXPECT_STREQ (got, "read at once");
        ::close (waiting);
    }

    // A reader that comes within the wait gets every byte; the FIFO stays a FIFO.
    const std::string text (200000, 'f');
    std::string read;
    std::thread reader ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        read = contents (fifo);
    });
    options.fifoWaitSeconds = 5.0;
    EXPECT_EQ (writeOutputFile (fifo, text, options), "");
    reader.join();
    EXPECT_EQ (read, text);
    struct stat st {};
    ASSERT_EQ (::lstat (fifo.c_str(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));

    // A reader that takes one byte and leaves: the write fails with EPIPE, and SIGPIPE does not
    // end the process.
    std::thread leaver ([&] {
        const int fd = ::open (fifo.c_str(), O_RDONLY);
        char c;
        (void) ::read (fd, &c, 1);
        ::close (fd);
    });
    const std::string much (4 << 20, 'p');
    EXPECT_EQ (writeOutputFile (fifo, much, options), "Broken pipe");
    leaver.join();
}
} // namespace
