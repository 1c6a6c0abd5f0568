// The home directory's one confinement rule and the file helpers both planes use.
#include "common/file_access.h"
#include "common/home_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamsk::fs;
namespace stdfs = std::filesystem;

namespace {

class HomePaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (stdfs::temp_directory_path() / "tamsk-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = stdfs::canonical(pattern);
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
    EXPECT_FALSE(resolveInside(home, "."));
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
    EXPECT_EQ(pathBelowHome(home, home), stdfs::path());
    EXPECT_FALSE(pathBelowHome(home, outside / "keep.txt"));
}

TEST_F(HomePaths, AtomicWritesLeaveAUserOnlyFileAndNoScratch)
{
    const auto target = home / "providers.yaml";
    replaceFileAtomically(target, "old");
    replaceFileAtomically(target, "new");
    EXPECT_EQ(readRegularFile(target, 1024), "new");
    EXPECT_EQ(stdfs::status(target).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(home), stdfs::directory_iterator()), 1);
}
