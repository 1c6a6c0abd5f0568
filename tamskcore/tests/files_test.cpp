// deleteFile: only inside the home directory, never through a symbolic link.
#include "core_fixture.h"

#include <gtest/gtest.h>

using namespace tamsk::testing;
namespace fs = std::filesystem;

namespace {

// Each test gets a core that is already initialized, and a temporary directory outside the core's
// home to hold files that must survive every refused or recursive delete.
class DeleteFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.init();
    }

    // Sends the path as plain text and returns the reply text. An empty reply means the delete
    // succeeded; any other text is the reason it was refused.
    std::string remove(const fs::path &path)
    {
        return core.textRequest("deleteFile", path.string());
    }

    CoreProcess core;
    TempDir outside;
};

// Counts any non-empty reply as a refusal, for checks that do not depend on the wording of the
// message.
bool refused(const std::string &reply)
{
    return !reply.empty();
}

} // namespace

TEST_F(DeleteFile, RemovesAFileInsideHome)
{
    const auto file = core.home() / "profiles" / "12.yaml";
    writeFile(file, "proxies: []\n");
    EXPECT_EQ(remove(file), "");
    EXPECT_FALSE(fs::exists(file));
    // A second delete of the same path must also answer empty, so deleting is idempotent rather
    // than an error on a missing file.
    EXPECT_EQ(remove(file), "") << "a file that is already gone counts as deleted";
}

TEST_F(DeleteFile, RemovesADirectoryTreeInsideHome)
{
    writeFile(core.home() / "profiles/providers/12/proxies/abc", "x");
    writeFile(core.home() / "profiles/providers/12/rules/def", "y");
    EXPECT_EQ(remove(core.home() / "profiles/providers/12"), "");
    EXPECT_FALSE(fs::exists(core.home() / "profiles/providers/12"));
    // Only the named subtree goes; its parent directory must remain.
    EXPECT_TRUE(fs::exists(core.home() / "profiles/providers"));
}

TEST_F(DeleteFile, RefusesPathsOutsideHome)
{
    const auto victim = outside.path() / "keep.txt";
    writeFile(victim, "precious");
    // Four ways out of home: the absolute path, a climb out of home itself, a climb out of a
    // subdirectory, and a system file. The ".." forms only escape once the path is normalised, so
    // a check on the path's text prefix alone would let them through.
    const fs::path attempts[] = {
        victim,
        core.home() / ".." / victim.parent_path().filename() / "keep.txt",
        core.home() / "profiles/../../" / victim.parent_path().filename() / "keep.txt",
        "/etc/hostname",
    };
    for (const auto &attempt : attempts) {
        const auto reply = remove(attempt);
        EXPECT_TRUE(reply.find("outside the core's home directory") != std::string::npos) << attempt << ": " << reply;
    }
    EXPECT_TRUE(fs::exists(victim));
    // The home directory itself is refused too, so only entries strictly below it can be deleted.
    EXPECT_TRUE(refused(remove(core.home())));
    EXPECT_TRUE(fs::exists(core.home()));
}

TEST_F(DeleteFile, RefusesASymbolicLink)
{
    const auto victim = outside.path() / "keep.txt";
    writeFile(victim, "precious");
    const auto link = core.home() / "link.yaml";
    // A link inside home that points outside: neither the link nor its target may be removed.
    fs::create_symlink(victim, link);
    const auto reply = remove(link);
    EXPECT_TRUE(reply.find("symbolic link") != std::string::npos) << reply;
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(DeleteFile, RefusesAPathThroughALinkedDirectory)
{
    const auto victim = outside.path() / "keep.txt";
    writeFile(victim, "precious");
    // Here the path's text lies under home, but its "profiles" component is a directory link
    // leading outside. The refusal must still name the symbolic link.
    fs::create_directory_symlink(outside.path(), core.home() / "profiles");
    const auto reply = remove(core.home() / "profiles" / "keep.txt");
    EXPECT_TRUE(reply.find("symbolic link") != std::string::npos) << reply;
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(DeleteFile, LinksInsideARemovedDirectoryAreRemovedNotFollowed)
{
    const auto victim = outside.path() / "keep.txt";
    writeFile(victim, "precious");
    fs::create_directories(core.home() / "scratch");
    // A directory link inside the tree being deleted must be removed as an entry, without
    // descending into the outside directory it points to.
    fs::create_directory_symlink(outside.path(), core.home() / "scratch" / "elsewhere");
    EXPECT_EQ(remove(core.home() / "scratch"), "");
    EXPECT_FALSE(fs::exists(core.home() / "scratch"));
    EXPECT_TRUE(fs::exists(victim));
}

TEST(DeleteFileBeforeInit, IsRefused)
{
    CoreProcess core;
    // Before init the request is answered "not initialized" without looking at the path; home() is
    // still available from the CoreProcess.
    EXPECT_EQ(core.textRequest("deleteFile", (core.home() / "x").string()), "not initialized");
}

// A core that runs with more rights than the user it serves (the helper service's, on Windows) is given
// the user's own directory: the home directory must lie in it, and the files the application names for
// reading must lie in the home directory, symbolic links followed.
TEST(ConfinedCore, ReadsOnlyInsideTheHomeDirectoryWithinItsRoot)
{
    TempDir root;
    TempDir elsewhere;
    // homeRoot limits where initKelvo may place the home; the only accepted home below is the
    // "orvane" directory inside root.
    CoreProcess core(CoreProcess::Options{.homeRoot = root.path().string()});
    const auto home = root.path() / "orvane";

    // Three refused homes: a directory outside root, root itself (the home must lie strictly
    // inside it), and a link inside root that leads outside.
    EXPECT_EQ(core.request("initKelvo", Json{{"home-dir", elsewhere.path().string()}, {"version", 10}}.dump())["code"],
              -1);
    EXPECT_EQ(core.request("initKelvo", Json{{"home-dir", root.path().string()}, {"version", 10}}.dump())["code"], -1);
    std::filesystem::create_symlink(elsewhere.path(), root.path() / "link-out");
    EXPECT_EQ(core.request("initKelvo",
                           Json{{"home-dir", (root.path() / "link-out").string()}, {"version", 10}}.dump())["code"],
              -1);
    // The failed inits leave the core uninitialized, and reading a profile is refused until init
    // succeeds.
    EXPECT_FALSE(core.request("getIsInit")["data"].get<bool>());
    EXPECT_EQ(core.request("getConfig", profilePath("minimal.yaml").string())["code"], -1) << "before initKelvo";

    ASSERT_EQ(core.request("initKelvo", Json{{"home-dir", home.string()}, {"version", 10}}.dump())["data"], true);
    const auto secret = elsewhere.path() / "secret.yaml";
    writeFile(secret, "mode: rule\n");
    writeFile(home / "profile.yaml", readFile(profilePath("minimal.yaml")));
    std::filesystem::create_symlink(secret, home / "linked.yaml");
    // Three refused reads: a file outside home, a link in home pointing outside, and
    // root/orvane/../orvane/../x.yaml, which normalises to root/x.yaml. That file is inside root
    // but outside home.
    for (const auto &path : {secret, home / "linked.yaml", home / ".." / "orvane" / ".." / "x.yaml"}) {
        EXPECT_EQ(core.request("getConfig", path.string())["code"], -1) << path;
        EXPECT_NE(core.textRequest("validateConfig", path.string()).find("only files inside the home directory"),
                  std::string::npos)
            << path;
    }
    EXPECT_EQ(core.request("getConfig", (home / "profile.yaml").string())["code"], 0);
    EXPECT_EQ(core.textRequest("validateConfig", (home / "profile.yaml").string()), "");

    // setupConfig reads the home's config.yaml, so a link there pointing outside is refused with
    // the same message.
    std::filesystem::create_symlink(secret, home / "config.yaml");
    EXPECT_NE(core.textRequest("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}}.dump())
                  .find("only files inside the home directory"),
              std::string::npos);
}
