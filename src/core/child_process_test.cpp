/*
 * Tests runChild against small /bin/sh scripts, each written into a fresh temporary directory that
 * SetUp makes and TearDown removes. A script that leaves something running notes its pid in a .pid
 * file there, and TearDown kills each noted pid before removing the directory. run reports a
 * failure to start as a test failure and returns an empty outcome, so the checks that follow fail
 * rather than read a missing value.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "child-process-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }

  void TearDown() override {
    // Whatever a script left running and noted in a pid file goes now.
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().extension() != ".pid") continue;
      // atoi gives 0 for an empty or garbled file; the pid > 0 test keeps kill(0), which would
      // signal our whole process group, from ever running.
      if (pid_t pid = std::atoi(read(entry.path()).c_str()); pid > 0) kill(pid, SIGKILL);
    }
    fs::remove_all(root);
  }

  std::string script(const std::string& name, const std::string& body) {
    std::string path = root + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before chmod makes
    // the file executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static ChildOutcome run(const ChildRequest& request) {
    Result<ChildOutcome> r = runChild(request);
    if (const Failure* f = failureOf(r)) {
      ADD_FAILURE() << request.program << ": " << f->text;
      return {};
    }
    return valueOf(r);
  }

  std::string root;
};

TEST_F(ChildProcessTest, GivesTheOutputAndStatusOfAChildRunWithItsArgumentsAndNoInput) {
  // printf prints each argument followed by |, so the empty one shows as ||. read hits end of file
  // on /dev/null, so the script goes on to print its process group and exit 3.
  const std::string program = script("args",
                                     "printf '%s|' \"$@\"\n"
                                     "if read -r line; then exit 8; fi\n"
                                     "echo $(ps -o pgid= -p $$)\n"
                                     "exit 3");
  ChildOutcome c = run({program, {"two words", "", "-x"}, {}, {}, ChildErrorOutput::Drain});
  // With nothing to stop it for, the child stays in our process group.
  EXPECT_EQ(c.output, "two words||-x|" + std::to_string(getpgrp()) + "\n");
  EXPECT_TRUE(WIFEXITED(c.waitStatus));
  EXPECT_EQ(WEXITSTATUS(c.waitStatus), 3);
  EXPECT_FALSE(c.overrun);
  EXPECT_FALSE(c.timedOut);
}

TEST_F(ChildProcessTest, OutputBeyondTheCapStopsTheChild) {
  // Exactly 100000 bytes is no overrun, since the cap allows that many, while 100001 is. Only
  // counts above the cap leave the script sleeping, so only those end by SIGKILL.
  const struct {
    int bytes;
    bool overrun;
  } cases[] = {{0, false}, {100, false}, {100'000, false}, {100'001, true}, {3'000'000, true}};
  // The child would wait forever once its output is taken, unless stopped.
  const std::string program =
      script("flood", "head -c \"$1\" /dev/zero | tr '\\0' x\n[ \"$1\" -le 100000 ] || sleep 30");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ChildOutcome o = run({program, {std::to_string(c.bytes)}, 100'000, {}, {}});
    EXPECT_EQ(o.overrun, c.overrun);
    EXPECT_EQ(o.output, std::string(std::min(c.bytes, 100'000), 'x'));
    if (c.overrun) {
      EXPECT_TRUE(WIFSIGNALED(o.waitStatus) && WTERMSIG(o.waitStatus) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(o.waitStatus) && WEXITSTATUS(o.waitStatus) == 0);
    }
  }
}

TEST_F(ChildProcessTest, TheDeadlineStopsTheWholeProcessGroup) {
  // Both the child and what it starts hold the write end of this pipe; it
  // reads end of file only once both are gone.
  int held[2];
  // This pipe is not close-on-exec, so the child and the background sleep both inherit its write
  // end.
  ASSERT_EQ(pipe(held), 0);
  const std::string program =
      script("stuck", "sleep 30 & echo $! >'" + root + "/grandchild.pid'\nexec sleep 30");
  ChildOutcome o = run({program, {}, {}, milliseconds(100), {}});
  // Our own write end goes after the run, leaving only the child's side holding it.
  close(held[1]);
  EXPECT_TRUE(o.timedOut);
  EXPECT_TRUE(WIFSIGNALED(o.waitStatus) && WTERMSIG(o.waitStatus) == SIGKILL);
  // A guard against hanging on a survivor, not a measure of speed.
  pollfd p = {held[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10'000), 1) << "something the child started outlived it";
  char byte;
  // A read of 0 is end of file: every holder of the write end is gone.
  EXPECT_EQ(::read(held[0], &byte, 1), 0);
  close(held[0]);
}

TEST_F(ChildProcessTest, EndsWithTheChildEvenIfWhatItStartedHoldsThePipe) {
  // The grandchild keeps standard output open for a day, so waiting for end
  // of file could never pass; its pid is noted so that it is stopped when
  // the test ends.
  const std::string program =
      script("forks", "sleep 86400 2>/dev/null & echo $! >\"$1\"\necho done\nexit 0");
  // Covers both ways through collect: with no deadline, and with one far enough away never to
  // fire.
  const std::optional<milliseconds> deadlines[] = {std::nullopt, milliseconds(60'000)};
  for (std::size_t i = 0; i < std::size(deadlines); ++i) {
    SCOPED_TRACE(i);
    const std::string pidFile = root + "/grandchild-" + std::to_string(i) + ".pid";
    ChildOutcome o = run({program, {pidFile}, {}, deadlines[i], {}});
    EXPECT_EQ(o.output, "done\n");
    EXPECT_FALSE(o.timedOut);
    EXPECT_TRUE(WIFEXITED(o.waitStatus) && WEXITSTATUS(o.waitStatus) == 0);
  }
}

TEST_F(ChildProcessTest, StandardErrorIsDrainedSoAChildFillingItStillEnds) {
  // Far more standard error than a pipe holds, so without draining the child would block before
  // printing done.
  const std::string program = script("loud", "head -c 3000000 /dev/zero >&2\necho done");
  ChildOutcome o = run({program, {}, {}, {}, ChildErrorOutput::Drain});
  EXPECT_EQ(o.output, "done\n");
  EXPECT_TRUE(WIFEXITED(o.waitStatus) && WEXITSTATUS(o.waitStatus) == 0);
}

TEST_F(ChildProcessTest, KeepsTheStartOfStandardErrorAndCountsTheRest) {
  const std::string program =
      script("talks", "head -c \"$1\" /dev/zero | tr '\\0' e >&2\necho done");
  // Sizes around errorCap: 4096 is kept whole, 4097 loses one byte, and errorBytes still counts
  // every byte.
  for (std::size_t bytes : {0, 100, 4096, 4097, 3'000'000}) {
    SCOPED_TRACE(bytes);
    ChildRequest request{program, {std::to_string(bytes)}, {}, {}, ChildErrorOutput::Keep};
    request.errorCap = 4096;
    ChildOutcome o = run(request);
    EXPECT_EQ(o.output, "done\n");
    EXPECT_EQ(o.errors, std::string(std::min<std::size_t>(bytes, 4096), 'e'));
    EXPECT_EQ(o.errorBytes, bytes);
  }
}

TEST_F(ChildProcessTest, SignalsAreAtTheirDefaultsInTheChild) {
  // Ignored or blocked here, each signal must still end the child.
  struct sigaction ignore = {}, savedTerm;
  ignore.sa_handler = SIG_IGN;
  // This process ignores SIGTERM and blocks SIGUSR1 only for the loop; both are restored after it,
  // so later tests run with the usual signals.
  sigaction(SIGTERM, &ignore, &savedTerm);
  sigset_t usr1, savedMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &savedMask);
  for (const char* signal : {"TERM", "USR1"}) {
    SCOPED_TRACE(signal);
    // The script is named after the signal and signals its own shell, so exit 0 is reached only if
    // the signal failed to end it.
    const std::string program = script(signal, std::string("kill -") + signal + " $$\nexit 0");
    ChildOutcome o = run({program, {}, {}, {}, {}});
    EXPECT_TRUE(WIFSIGNALED(o.waitStatus));
  }
  sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
}

TEST_F(ChildProcessTest, AProgramThatCannotStartIsAFailure) {
  // A missing file and a directory fail inside posix_spawn with the system's text in lower case;
  // the last two are refused before any spawn.
  const struct {
    std::string program;
    std::string text;
  } cases[] = {
      {root + "/missing", "no such file or directory"},
      {root, "permission denied"},
      {"sh", "not an absolute path"},
      {"", "not an absolute path"},
  };
  for (const auto& c : cases) {
    Result<ChildOutcome> r = runChild({c.program, {}, {}, {}, {}});
    ASSERT_NE(failureOf(r), nullptr) << c.program;
    EXPECT_EQ(failureOf(r)->text, c.text) << c.program;
  }
}

}  // namespace
