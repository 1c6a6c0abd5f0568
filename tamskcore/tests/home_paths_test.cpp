// The home directory's one confinement rule and the file helpers both planes use.
#include "common/file_access.h"
#include "common/home_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>

using namespace tamsk::fs;
namespace stdfs = std::filesystem;

namespace {

// Each test gets a fresh home directory and a sibling directory outside it, both removed
// afterwards.
class HomePaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (stdfs::temp_directory_path() / "tamsk-home-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why the pattern is a mutable string
        // passed by data(); nullptr means no directory was made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // canonical removes any links in the temporary path, so home itself holds none and the
        // tests can compare resolved paths with paths built from home.
        home = stdfs::canonical(pattern);
        // The outside directory lies next to home, not under it, e.g. "tamsk-home-ab12cd-outside",
        // so a link to it really leaves home.
        outside = home.parent_path() / (home.filename().string() + "-outside");
        stdfs::create_directory(outside);
    }
    void TearDown() override
    {
        stdfs::remove_all(home);
        stdfs::remove_all(outside);
    }

    stdfs::path home;
    stdfs::path outside;
};

// The home directory on a tmpfs of a few hundred KB, in a mount namespace of the test thread's own (the writes
// under test run on it), so nothing outside the test sees the mount. Needs root.
class FullHome : public HomePaths
{
protected:
    void SetUp() override
    {
        HomePaths::SetUp();
        // The static lambda runs once per process; later tests reuse the namespace and, when it
        // could not be made, skip with the same reason.
        static const std::string namespaceFailure = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare: ") + std::strerror(errno);
            // Making "/" recursively private keeps the tmpfs mounted below from propagating to the
            // parent namespace through shared mounts.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("private mounts: ") + std::strerror(errno);
            return std::string();
        }();
        if (!namespaceFailure.empty())
            GTEST_SKIP() << "no small filesystem: " << namespaceFailure;
        // The tmpfs hides the directory made by mkdtemp until it is unmounted; its 256 KiB size is
        // what lets fill() run out of space quickly.
        if (::mount("tmpfs", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "no small filesystem: " << std::strerror(errno);
        // A test skipped before this point leaves mounted false, so TearDown unmounts nothing.
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(home.c_str(), MNT_DETACH);
        HomePaths::TearDown();
    }

    // Takes up every free byte; bounded by the tmpfs's size.
    void fill()
    {
        std::ofstream filler(home / ".filler", std::ios::binary);
        const std::string block(4096, '\0');
        // Up to 1024 blocks of 4 KiB, 4 MiB, far past the 256 KiB, are written until a flush
        // fails; clear() then resets the stream so single bytes can use up the rest of a partly
        // filled block.
        for (int i = 0; i < 1024 && filler.write(block.data(), block.size()).flush(); ++i) {
        }
        filler.clear();
        for (int i = 0; i < 4096 && filler.put('x').flush(); ++i) {
        }
    }
    void release()
    {
        stdfs::remove(home / ".filler");
    }

    bool mounted = false;
};

} // namespace

TEST_F(HomePaths, StayInsideTheHomeDirectory)
{
    auto inside = resolveInside(home, "rules/a.yaml");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, home / "rules/a.yaml");
    EXPECT_TRUE(resolveInside(home, home / "b.txt"));
    EXPECT_FALSE(resolveInside(home, "../escape.yaml"));
    EXPECT_FALSE(resolveInside(home, "rules/../../escape.yaml"));
    EXPECT_FALSE(resolveInside(home, "/etc/passwd"));
    // "." names home itself, which is refused along with everything outside it.
    EXPECT_FALSE(resolveInside(home, "."));
    // With an empty home, even a plain relative name is refused.
    EXPECT_FALSE(resolveInside("", "a.yaml"));

    stdfs::create_directories(inside->parent_path());
    replaceFileAtomically(*inside, "payload:\n  - a\n");
    EXPECT_EQ(readRegularFile(*inside, 1024), "payload:\n  - a\n");
    EXPECT_LT(std::chrono::system_clock::now() - *lastWriteTime(*inside), std::chrono::seconds(60));
    EXPECT_THROW(readRegularFile(home / "missing", 1024), FileError);
    EXPECT_FALSE(lastWriteTime(home / "missing"));
}

TEST_F(HomePaths, ALinkOutOfTheHomeDirectoryLeavesIt)
{
    stdfs::create_directory_symlink(outside, home / "rules");
    stdfs::create_symlink(outside / "keep.txt", home / "link.yaml");
    EXPECT_FALSE(resolveInside(home, "rules/a.yaml"));
    EXPECT_FALSE(resolveInside(home, "link.yaml"));

    // Named without following links, both still lie below the home directory: the deletion walks them with
    // O_NOFOLLOW and refuses the links itself.
    EXPECT_EQ(pathBelowHome(home, "rules/a.yaml"), stdfs::path("rules/a.yaml"));
    // Home itself maps to an empty relative path, which still counts as a result, unlike the
    // outside path below.
    EXPECT_EQ(pathBelowHome(home, home), stdfs::path());
    EXPECT_FALSE(pathBelowHome(home, outside / "keep.txt"));
}

TEST_F(HomePaths, AtomicWritesLeaveAUserOnlyFileAndNoScratch)
{
    const auto target = home / "providers.yaml";
    replaceFileAtomically(target, "old");
    replaceFileAtomically(target, "new");
    EXPECT_EQ(readRegularFile(target, 1024), "new");
    // Masking with perms::all drops the special bits, so the check is for mode 0600 exactly.
    EXPECT_EQ(stdfs::status(target).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    // A single entry means neither write left a temporary file behind.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(home), stdfs::directory_iterator()), 1);
}

TEST_F(FullHome, AFullDiskKeepsTheOldProviderFile)
{
    const auto target = home / "providers" / "rules.yaml";
    stdfs::create_directories(target.parent_path());
    replaceFileAtomically(target, "payload:\n  - old\n");
    fill();
    // Below and above one page: the last write and the first one fail.
    for (const std::size_t size : {std::size_t{100}, std::size_t{64} << 10}) {
        SCOPED_TRACE(size);
        try {
            replaceFileAtomically(target, std::string(size, 'n'));
            ADD_FAILURE() << "the write on a full disk succeeded";
        } catch (const FileError &error) {
            EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
        }
        EXPECT_EQ(readRegularFile(target, 1024), "payload:\n  - old\n");
        // The directory still holds only rules.yaml: a failed write leaves no scratch file behind.
        EXPECT_EQ(std::distance(stdfs::directory_iterator(target.parent_path()), stdfs::directory_iterator()), 1);
    }
    release();
    // After the space is freed, the same call succeeds, so the failed attempts left nothing in the
    // way.
    replaceFileAtomically(target, "payload:\n  - new\n");
    EXPECT_EQ(readRegularFile(target, 1024), "payload:\n  - new\n");
}
