/*
 * Tests the three fallback functions. It checks the order and deduplication of bases for set,
 * relative, empty and unset variables, and the escaping, tidying and cutting done by fallbackName.
 * In a fresh temporary root, it also checks which directories openFallbackDir creates, with which
 * mode, and that it refuses a base others can write and a symlinked name.
 */
#include "status/cache/fallback_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bases = std::vector<std::string>;

TEST(FallbackDir, TriesTheRuntimeDirThenTheTemporaryDirsOnceEach) {
  const struct {
    const char* xdg;
    const char* tmp;
    Bases bases;
  } cases[] = {
      {"/run/user/7",
       "/var/tmp",
       {"/run/user/7/zentor-usage", "/var/tmp/zentor-usage-7", "/tmp/zentor-usage-7"}},
      {"run/user/7", "/var/tmp", {"/var/tmp/zentor-usage-7", "/tmp/zentor-usage-7"}},
      {nullptr, "var/tmp", {"/tmp/zentor-usage-7"}},
      {"", nullptr, {"/tmp/zentor-usage-7"}},
      {"/run/user/7/", "/tmp/", {"/run/user/7/zentor-usage", "/tmp/zentor-usage-7"}},
      {"/run/user/7", "//tmp/.", {"/run/user/7/zentor-usage", "/tmp/zentor-usage-7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.tmp ? c.tmp : "(unset)"));
    // In the last two cases TMPDIR tidies to "/tmp", so its base equals the "/tmp" default and
    // appears only once.
    EXPECT_EQ(fallbackBases(c.xdg, c.tmp, 7), c.bases);
  }
}

TEST(FallbackDir, OneNameForEachDirectoryAndOneDirectoryForEachName) {
  const struct {
    const char* chosen;
    const char* name;
  } cases[] = {
      {"/home/me/.cache/zentor-usage", "%2Fhome%2Fme%2F.cache%2Fzentor-usage"},
      // Spellings of one path share its fallback.
      {"//home/me/./.cache//zentor-usage/", "%2Fhome%2Fme%2F.cache%2Fzentor-usage"},
      // Each byte a path could be told apart by stays apart.
      {"/a-b", "%2Fa-b"},
      {"/a/b", "%2Fa%2Fb"},
      {"/a%2Fb", "%2Fa%252Fb"},
      {"/x y/\xc3\xa9\n~_", "%2Fx%20y%2F%C3%A9%0A~_"},
      {"/", "%2F"},
      {"", "no-home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(fallbackName(c.chosen), c.name);
  }
  // A name too long for a file name is cut, and the hash of the whole path
  // keeps two that share the beginning apart.
  const std::string deep = "/" + std::string(300, 'd');
  // Escaped, each path is "%2F", 300 'd's and "%2Fa" or "%2Fb", which is 307 bytes. It is cut to
  // its first 236 bytes, "%2F" and 233 'd's, then "%%" and the hash.
  const std::string a = fallbackName(deep + "/a");
  const std::string b = fallbackName(deep + "/b");
  EXPECT_LE(a.size(), 255u);
  EXPECT_EQ(a.substr(0, 238), "%2F" + std::string(236 - 3, 'd') + "%%");
  EXPECT_NE(a, b);
  // The extra slashes are tidied away before hashing, so the hash suffix matches as well.
  EXPECT_EQ(a, fallbackName(deep + "//a/"));
}

class FallbackDirOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentor-fallback-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the path it made.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  // Returns the failure's text, or empty on success after closing the descriptor so that tests do
  // not leak it.
  std::string failure(const std::string& base, bool create) {
    Result<int> r = openFallbackDir(base, "%2Fc", create);
    if (const Failure* f = failureOf(r)) return f->text;
    close(valueOf(r));
    return "";
  }
  std::string root;
};

TEST_F(FallbackDirOpen, MakesOnlyTheTwoDirectoriesOfItsOwn) {
  const std::string base = root + "/zentor-usage";
  EXPECT_EQ(failure(base, false),
            "cannot open the cache directory " + base + ": no such file or directory");
  // Opening without create leaves nothing behind.
  EXPECT_FALSE(fs::exists(base));
  EXPECT_EQ(failure(base, true), "");
  for (const std::string& made : {base, base + "/%2Fc"}) {
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
    // The type bits are masked off; both the base and the name directory must be owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  // Now that both exist, opening without create succeeds.
  EXPECT_EQ(failure(base, false), "");

  // A runtime directory that is gone is an ended session's: not made again.
  const std::string stale = root + "/run/user/7/zentor-usage";
  // The parent of `stale` is missing, so the base itself cannot be made, and none of its parents
  // is made either.
  EXPECT_EQ(failure(stale, true),
            "cannot create the cache directory " + stale + ": no such file or directory");
  EXPECT_FALSE(fs::exists(root + "/run"));
}

TEST_F(FallbackDirOpen, TrustsNeitherASharedBaseNorALinkInIt) {
  const std::string base = root + "/zentor-usage";
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  // The chmod after mkdir makes the mode 0777 whatever the umask did.
  ASSERT_EQ(chmod(base.c_str(), 0777), 0);
  EXPECT_EQ(failure(base, true),
            "the cache directory " + base + " can be written by others (mode 0777); not using it");
  // The base is refused before the name directory inside it is made.
  EXPECT_FALSE(fs::exists(base + "/%2Fc"));
  ASSERT_EQ(chmod(base.c_str(), 0700), 0);
  // The link points at a real directory of the user's, so only its being a link is what is
  // refused.
  ASSERT_EQ(symlink(root.c_str(), (base + "/%2Fc").c_str()), 0);
  EXPECT_EQ(failure(base, true),
            "the cache directory " + base + "/%2Fc is a symlink; not following it");
}

}  // namespace
