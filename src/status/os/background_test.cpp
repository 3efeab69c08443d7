#include "status/os/background.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// What the detached worker found about itself, written where the test can
// read it once the worker is done.
TEST(Background, WorkRunsDetachedWithNoneOfTheCallersDescriptors) {
  char pattern[] = "/tmp/zentor-background-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string report = dir + "/report";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int inherited = pipeFds[1];
  const pid_t callerSession = getsid(0);

  std::optional<Failure> started = runDetached(
      [&] {
        std::string facts;
        // Not the session's leader either, so it can never gain a terminal.
        facts += getsid(0) != callerSession && getsid(0) != getpid() ? "own-session " : "session? ";
        facts += fcntl(inherited, F_GETFD) == -1 ? "closed " : "open ";
        struct stat null, out;
        stat("/dev/null", &null);
        bool onNull = fstat(1, &out) == 0 && out.st_rdev == null.st_rdev;
        facts += onNull ? "null" : "not-null";
        const std::string temporary = report + ".tmp";
        std::ofstream(temporary) << facts;
        std::rename(temporary.c_str(), report.c_str());
      },
      5000);
  ASSERT_FALSE(started) << started->text;

  // The caller's copy of the pipe is the last writer left: once it closes,
  // a reader sees the end at once, as a shell prompt would.
  close(pipeFds[1]);
  char byte;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), 0);
  close(pipeFds[0]);

  std::string facts;
  for (int i = 0; i < 500 && facts.empty(); ++i) {
    std::ifstream in(report);
    std::getline(in, facts);
    if (facts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(facts, "own-session closed null");
  std::remove(report.c_str());
  rmdir(dir.c_str());
}

}  // namespace
