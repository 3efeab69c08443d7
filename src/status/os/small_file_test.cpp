/*
 * Builds a temporary directory holding files of 0, 8 and 9 bytes, a symlink, a FIFO and a
 * subdirectory, then reads each through readSmallFile with a bound of 8 and compares against the
 * expected result.
 */
#include "status/os/small_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SmallFile, OnlyAWholeRegularFileWithinItsBound) {
  char pattern[] = "/tmp/zentor-small-file-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
  };
  write("empty", "");
  write("bound", std::string(8, 'x'));
  write("over", std::string(9, 'x'));
  // The link points to "bound", a readable file within the bound, so only refusing to follow links
  // makes it read as nothing.
  ASSERT_EQ(symlink("bound", (root + "/link").c_str()), 0);
  // Opening a FIFO for reading without O_NONBLOCK would wait for a writer, so this case would hang
  // rather than fail.
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
  const int dirFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);

  const struct {
    const char* name;
    std::optional<std::string> read;
  } cases[] = {
      {"empty", ""},
      {"bound", std::string(8, 'x')},
      {"over", std::nullopt},  // a file cut at the bound would be read as another
      {"absent", std::nullopt},
      {"link", std::nullopt},  // never followed out of the directory
      {"fifo", std::nullopt},  // and no wait for a writer
      {"dir", std::nullopt},
  };
  for (const auto& c : cases) {
    // Labels any failed expectation with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readSmallFile(dirFd, c.name, 8), c.read);
  }
  close(dirFd);
  // Removes the directory with everything made in it, the FIFO and link included.
  fs::remove_all(root);
}

}  // namespace
