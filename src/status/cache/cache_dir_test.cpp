/*
 * Exercises the cache directory functions on real files under a fresh temporary directory per
 * test: choosing the directory, creating and trusting it, reading and replacing the cache file,
 * locking, checking writability and removing leftovers. The fixture sets the umask to 0 when
 * constructed and restores the saved mask on teardown, so a test that changes it leaves no trace.
 * Its helpers open a directory, read permission bits without following symlinks, and build one
 * sample cache. Most tests open a directory first, pass its descriptor to the other calls and
 * close it themselves.
 */
#include "status/cache/cache_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "record/usage_json.h"
#include "status/os/platform.h"

namespace {

namespace fs = std::filesystem;

class CacheDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so after the call the array holds the created path.
    char pattern[] = "/tmp/zentor-cache-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // The umask goes back first; removal then takes the whole tree, whatever modes the test left.
    umask(savedUmask);
    fs::remove_all(root);
  }
  // Permission bits as four octal digits, e.g. 0770 gives "0770", the form the failure texts below
  // carry.
  static std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
  }
  // lstat reports a symlink's own mode, not its target's; masking with 07777 drops the file-type
  // bits.
  mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Shadows ::open within the fixture: a failure is recorded without stopping the test, and -1
  // lets the caller's ASSERT_GE stop it.
  int open(const std::string& path) {
    Result<int> r = openCacheDir(path);
    if (const Failure* f = failureOf(r)) {
      ADD_FAILURE() << f->text;
      return -1;
    }
    return valueOf(r);
  }
  // Taken as a first attempt with nothing before it, so the contents have generation 1 and the
  // record's fetch time as attempt time.
  CacheContents sample() {
    Usage r;
    r.FetchedAt = "2026-12-16T09:00:00Z";
    r.FiveHour = Window{42, "2026-12-16T12:00:00Z"};
    return withAttempt(std::nullopt, r, fetchedInstant(r));
  }

  std::string root;
  // umask(0) gives back the previous mask, kept here for TearDown, and leaves the mask at 0 for
  // the test body.
  mode_t savedUmask = umask(0);
};

// A non-empty option wins; an absolute XDG value gets "/zentor-usage" appended; a relative, empty
// or absent one falls back to the platform base under home; with no home either, there is nothing
// to choose and a failure results.
TEST(CacheDirChoice, FollowsTheOptionThenXdgThenThePlatform) {
  EXPECT_EQ(valueOf(chooseCacheDir("/given", "/xdg", "/home/u")), "/given");
  EXPECT_EQ(valueOf(chooseCacheDir("", "/xdg", "/home/u")), "/xdg/zentor-usage");
  const std::string platform = userCacheBase("/home/u") + "/zentor-usage";
  EXPECT_EQ(valueOf(chooseCacheDir("", "relative/xdg", "/home/u")), platform);
  EXPECT_EQ(valueOf(chooseCacheDir("", "", "/home/u")), platform);
  EXPECT_EQ(valueOf(chooseCacheDir("", nullptr, "/home/u")), platform);
  EXPECT_NE(failureOf(chooseCacheDir("", nullptr, "")), nullptr);
}

// Runs under umask 0 and then 0777: both give 0700 directories and 0600 files, including the
// created parent "a", so the modes do not depend on the umask.
TEST_F(CacheDirTest, CreatesPrivateDirectoriesAndFilesWhateverTheUmask) {
  umask(0);
  const std::string dir = root + "/a/b/zentor-usage";
  int fd = open(dir);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(modeOf(root + "/a"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(writeCacheFile(fd, sample()), std::nullopt);
  Result<int> lock = openLockFile(fd);
  ASSERT_EQ(failureOf(lock), nullptr);
  EXPECT_EQ(modeOf(dir + "/status.json"), 0600u);
  EXPECT_EQ(modeOf(dir + "/lock"), 0600u);
  // Nothing else is left behind: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  close(valueOf(lock));
  close(fd);

  // Under 0777, modes taken from the umask alone would leave no permission at all.
  umask(0777);
  const std::string second = root + "/second";
  fd = open(second);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(modeOf(second), 0700u);
  EXPECT_EQ(writeCacheFile(fd, sample()), std::nullopt);
  EXPECT_EQ(modeOf(second + "/status.json"), 0600u);
  close(fd);
}

TEST_F(CacheDirTest, TrustsOnlyTheUsersOwnPrivateDirectory) {
  // Each mode grants write to group, to others, or to both; the refusal names the mode in octal.
  for (mode_t shared : {0770, 0707, 0757, 0722}) {
    const std::string dir = root + "/shared" + octal(shared);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), shared), 0);
    Result<int> r = openCacheDir(dir);
    ASSERT_NE(failureOf(r), nullptr) << dir;
    EXPECT_EQ(failureOf(r)->text, "the cache directory " + dir +
                                      " can be written by others (mode " + octal(shared) +
                                      "); not using it");
  }
  const std::string link = root + "/link";
  // A link to a usable directory is still refused: the link itself is judged, not what it points
  // to.
  ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
  Result<int> r = openCacheDir(link);
  ASSERT_NE(failureOf(r), nullptr);
  EXPECT_EQ(failureOf(r)->text, "the cache directory " + link + " is a symlink; not following it");

  const std::string file = root + "/file";
  std::ofstream(file) << "x";
  EXPECT_NE(failureOf(openCacheDir(file)), nullptr);

  // Changing a directory's owner needs root, so the ownership check only runs then.
  if (geteuid() == 0) {
    const std::string foreign = root + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    r = openCacheDir(foreign);
    ASSERT_NE(failureOf(r), nullptr);
    EXPECT_EQ(failureOf(r)->text, "the cache directory " + foreign +
                                      " belongs to user 65534, not to you; not using it");
  }
}

// A missing file gives neither contents nor problem; then, for each thing put in the cache file's
// place, the read reports it with its own text and a write still replaces it.
TEST_F(CacheDirTest, ReadsBackWhatItWroteAndReplacesWhatIsInTheWay) {
  const std::string dir = root + "/c";
  int fd = open(dir);
  ASSERT_GE(fd, 0);
  CacheRead none = readCacheFile(fd);
  EXPECT_FALSE(none.contents);
  EXPECT_FALSE(none.problem);

  const std::string file = dir + "/status.json";
  const std::string target = root + "/target";
  std::ofstream(target) << "not ours";
  // Capture-less lambdas convert to the plain function pointer `make`, so one array holds every
  // case.
  const struct {
    const char* name;
    void (*make)(const std::string& file, const std::string& target);
    const char* problem;
  } cases[] = {
      {"directory", [](const std::string& f, const std::string&) { mkdir(f.c_str(), 0700); },
       "the cache file is not a regular file"},
      {"symlink",
       [](const std::string& f, const std::string& t) {
         if (symlink(t.c_str(), f.c_str()) != 0) ADD_FAILURE() << "symlink";
       },
       "the cache file is a symlink; not following it"},
      {"fifo", [](const std::string& f, const std::string&) { mkfifo(f.c_str(), 0600); },
       "the cache file is not a regular file"},
      {"truncated",
       [](const std::string& f, const std::string&) { std::ofstream(f) << "{\"format\": \"zen"; },
       "the cache file is corrupt: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case's write left, so each case starts with the name free.
    fs::remove_all(file);
    c.make(file, target);
    CacheRead bad = readCacheFile(fd);
    EXPECT_FALSE(bad.contents);
    ASSERT_TRUE(bad.problem);
    EXPECT_EQ(bad.problem->text, c.problem);
    EXPECT_EQ(writeCacheFile(fd, sample()), std::nullopt);
    CacheRead good = readCacheFile(fd);
    EXPECT_FALSE(good.problem);
    ASSERT_TRUE(good.contents);
    // Equal encodings show the read gives back exactly what was written.
    EXPECT_EQ(encodeCache(*good.contents), encodeCache(sample()));
  }
  // The symlink itself was replaced; what it pointed at was never touched.
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not ours");
  close(fd);
}

// Two descriptors of one lock file in one process: the second cannot take the lock while the first
// holds it, so the test needs no second process.
TEST_F(CacheDirTest, OneHolderOfTheLockAtATime) {
  int fd = open(root + "/l");
  ASSERT_GE(fd, 0);
  int first = valueOf(openLockFile(fd));
  int second = valueOf(openLockFile(fd));
  // One deadline for both: the first takes the free lock, the second waits until it passes.
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  EXPECT_EQ(lockUntil(first, soon), std::nullopt);
  // Callers act on the code, whatever the text says.
  const std::optional<Failure> busy = lockUntil(second, soon);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->code, FailureCode::CacheStayedLocked);
  close(first);  // closing drops it, as the end of the holder would
  // With the first descriptor closed, the second takes the lock before this deadline.
  EXPECT_EQ(lockUntil(second, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
            std::nullopt);
  close(second);
  close(fd);
}

// A usable directory passes and keeps only the lock file; an empty directory at the cache file's
// name is removed, while a non-empty one there, or a directory at the lock's name, fails with the
// path and the reason.
TEST_F(CacheDirTest, RefusesWhatCannotKeepTheCache) {
  const std::string dir = root + "/w";
  int fd = open(dir);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(checkWritable(fd, dir), std::nullopt);
  // It leaves the lock it opened, and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // An empty directory in the cache file's place goes, as a write would clear it.
  ASSERT_EQ(mkdir((dir + "/status.json").c_str(), 0700), 0);
  EXPECT_EQ(checkWritable(fd, dir), std::nullopt);
  EXPECT_FALSE(fs::exists(dir + "/status.json"));

  const struct {
    const char* name;
    const char* path;  // made a directory with something in it
    std::string failure;
  } cases[] = {
      {"lock", "/lock/x",
       "cannot write the cache in " + dir + ": cannot open the cache's lock file: is a directory"},
      {"cache file", "/status.json/x",
       "cannot write the cache in " + dir +
           ": the cache file is a directory that cannot be removed: directory not empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is rebuilt for each case, so its obstacle is all that differs.
    fs::remove_all(dir);
    int reopened = open(dir);
    // Makes "lock" or "status.json" a directory holding "x", which can be neither opened as a file
    // nor removed.
    fs::create_directories(dir + c.path);
    std::optional<Failure> f = checkWritable(reopened, dir);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, c.failure);
    close(reopened);
  }
  close(fd);
}

TEST_F(CacheDirTest, RemovesOnlyOurLeftoversOfProcessesThatEnded) {
  const std::string dir = root + "/t";
  int fd = open(dir);
  ASSERT_GE(fd, 0);
  // The child exits at once and waitpid reaps it, so the id names a process that has ended.
  auto deadPid = [] {
    pid_t child = fork();
    if (child == 0) _exit(0);
    EXPECT_EQ(waitpid(child, nullptr, 0), child);
    return std::to_string(child);
  };
  const std::string dead = deadPid();
  const std::string deadToo = deadPid();
  const std::string self = std::to_string(getpid());
  const std::string target = root + "/target";
  std::ofstream(target) << "not ours";
  enum class Kind { File, Directory, Symlink };
  using enum Kind;
  // Only ".NAME.PID" with a listed name, a plain decimal id of an ended process and a regular file
  // goes; this process, id 1, a suffixed or missing id, no leading dot, an unlisted name, an extra
  // part, a directory and a symlink all stay.
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } cases[] = {
      {".status.json." + dead, File, true},
      {".history." + dead, File, true},
      {".history." + self, File, false},  // at work right now
      {".history.1", File, false},        // init runs
      {".history." + dead + "x", File, false},
      {".history.", File, false},
      {"history." + dead, File, false},
      {".lock." + dead, File, false},
      {".status.json.x." + dead, File, false},
      {".history." + deadToo, Directory, false},
      {".status.json." + deadToo, Symlink, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    if (c.kind == File) std::ofstream(path) << "partial";
    if (c.kind == Directory) fs::create_directory(path);
    if (c.kind == Symlink) fs::create_symlink(target, path);
  }
  removeLeftovers(fd, {kCacheFileName, "history"});
  for (const auto& c : cases) {
    // symlink_status judges a symlink by itself, so a link that stays counts as present.
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir + "/" + c.name)), c.removed) << c.name;
  }
  // The link's target survives: nothing was removed through it.
  EXPECT_TRUE(fs::exists(target));
  close(fd);
}

}  // namespace
