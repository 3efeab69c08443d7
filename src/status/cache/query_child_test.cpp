/*
 * Tests chooseProgram and requestRecord using shell scripts, written by script() into a fresh
 * temporary directory, that play the child. Each test runs scripts and checks the chosen path, the
 * Usage record and its Error text, or the excerpt of standard error. TearDown kills any process
 * whose pid a script wrote to grandchild.pid, then removes the directory.
 */
#include "status/cache/query_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The record holds fetched_at and stale, which the not-record case shows a record must have.
const char kRecord[] = R"({"five_hour": {"utilization": 7, "resets_at": "2026-12-16T12:00:00Z"}, )"
                       R"("seven_day": null, "extra_usage": {"enabled": false}, )"
                       R"("fetched_at": "2026-12-16T09:00:00Z", "stale": false})";

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentor-child-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::ifstream pidFile(root + "/grandchild.pid");
    // The pid is used only when the file exists and holds a positive number, so a background sleep
    // does not outlive the test.
    if (pid_t pid = 0; pidFile >> pid && pid > 0) kill(pid, SIGKILL);
    fs::remove_all(root);
  }

  // A stand-in for zentor-usage: a shell script with the given body.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = root + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before chmod and
    // before anything runs the script.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string root;
};

TEST_F(ChildTest, ChoosesTheGivenProgramThenTheOneBesideUsThenPath) {
  const std::string bin = root + "/bin";
  const std::string other = root + "/other";
  fs::create_directories(bin);
  fs::create_directories(other);
  const std::string self = bin + "/zentor-usage-status";

  // An absolute program is returned as is; a relative one is joined to cwd without checking that
  // it exists.
  EXPECT_EQ(valueOf(chooseProgram("/abs/zu", self, "", "/cwd")), "/abs/zu");
  EXPECT_EQ(valueOf(chooseProgram("rel/zu", self, "", "/cwd")), "/cwd/rel/zu");

  const std::string onPath = script("other/zentor-usage", "exit 0");
  // "relative" is a relative PATH entry and is skipped; `other` comes before `bin`, so the script
  // in `other` is found first.
  const std::string path = "relative:" + other + ":" + bin;
  EXPECT_EQ(valueOf(chooseProgram("", self, path.c_str(), "/cwd")), onPath);
  const std::string beside = script("bin/zentor-usage", "exit 0");
  // Once an executable zentor-usage sits beside `self`, it wins over PATH.
  EXPECT_EQ(valueOf(chooseProgram("", self, path.c_str(), "/cwd")), beside);

  // Not executable, a directory, or only in a relative PATH entry: not found.
  chmod(beside.c_str(), 0644);
  fs::remove(onPath);
  fs::create_directories(other + "/zentor-usage");
  // The entries are "bin", an empty one and `other`. The first two are not absolute, and
  // `other/zentor-usage` is now a directory.
  const Result<std::string> none = chooseProgram("", self, ("bin::" + other).c_str(), root.c_str());
  ASSERT_NE(failureOf(none), nullptr);
  EXPECT_EQ(failureOf(none)->text, "cannot find zentor-usage beside this program or on PATH");
  // An empty `self` has no slash and a null PATH has no entries, so there is nowhere to look.
  EXPECT_NE(failureOf(chooseProgram("", "", nullptr, "/")), nullptr);
}

TEST_F(ChildTest, StoresTheRecordOfACleanRun) {
  // The arguments are exactly -timeout T, and standard input is empty.
  const std::string program = script(
      "good", std::string("[ \"$#\" = 2 ] && [ \"$1\" = -timeout ] && [ \"$2\" = 1500 ] || exit 9\n"
                          "if read -r line; then exit 8; fi\n"
                          "echo '") +
                  kRecord + "'");
  // The script exits 9 on other arguments and 8 on non-empty input, either of which would make the
  // record stale.
  Usage r = requestRecord(program, 1500).record;
  EXPECT_FALSE(r.Stale) << r.Error;
  ASSERT_TRUE(r.FiveHour);
  EXPECT_EQ(r.FiveHour->Utilization, 7);
  EXPECT_EQ(r.FetchedAt, "2026-12-16T09:00:00Z");
}

TEST_F(ChildTest, EveryOtherOutcomeIsAFailedAttemptThatSaysWhy) {
  // 1,100,000 bytes is over the 1 MiB cap of 1,048,576, so the child overruns.
  const std::string big = "head -c 1100000 /dev/zero | tr '\\0' ' '";
  const struct {
    const char* name;
    std::string body;
    std::string error;  // after the program's path
  } cases[] = {
      {"status", std::string("echo '") + kRecord + "'; exit 3", " exited with status 3"},
      {"signal", "kill -KILL $$", " was ended by signal 9 (killed)"},
      {"silent", "exit 0", " printed nothing"},
      {"junk", "echo 'Segmentation fault'",
       " printed no usage record: syntax error: invalid character 'S' at offset 0"},
      {"not-record", "echo '{\"five_hour\": null}'",
       " printed no usage record: \"fetched_at\" and \"stale\" are required"},
      {"slow", "exec sleep 30", " did not finish within its time limit of 100 ms and was stopped"},
      {"flood", big, " printed more than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = script(c.name, c.body);
    // With a 100 ms limit, the slow case is stopped after 100 ms plus the grace.
    Usage r = requestRecord(program, 100).record;
    EXPECT_TRUE(r.Stale);
    EXPECT_FALSE(r.FiveHour);
    EXPECT_EQ(r.Error, program + c.error);
    // Even a failed attempt carries a fetch time that parses.
    EXPECT_TRUE(parseRFC3339(r.FetchedAt).has_value()) << r.FetchedAt;
  }
  Usage missing = requestRecord(root + "/missing", 100).record;
  EXPECT_EQ(missing.Error, "cannot run " + root + "/missing: no such file or directory");
}

// Its words come back as a value, for each program's main to pass on, and
// also when it failed.
TEST_F(ChildTest, PassesOnTheStartOfTheChildsStandardError) {
  const struct {
    const char* name;
    std::string body;  // before the record is printed
    std::string shown;
  } cases[] = {
      {"quiet", "", ""},
      {"unended", "printf 'token expires soon' >&2", "token expires soon"},
      {"lines", "seq 1 30 >&2", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n... (60 bytes more cut)"},
      {"controls", "printf 'a\\033]0;PWNED\\007b\\n' >&2", "a\uFFFD]0;PWNED\uFFFDb"},
      {"flood", "head -c 100000000 /dev/zero | tr '\\0' x >&2",
       std::string(4096, 'x') + "\n... (99995904 bytes more cut)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = script(c.name, c.body + "\necho '" + kRecord + "'");
    // A 60-second limit keeps every case clear of a timeout.
    const ChildRecord r = requestRecord(program, 60'000);
    EXPECT_FALSE(r.record.Stale) << r.record.Error;
    EXPECT_EQ(r.said ? r.said->text : "", c.shown);
  }
  // The words come back even though the child exits with status 1.
  const ChildRecord failed = requestRecord(script("failed", "echo 'no token' >&2; exit 1"), 5000);
  EXPECT_TRUE(failed.record.Stale);
  ASSERT_TRUE(failed.said);
  EXPECT_EQ(failed.said->text, "no token");
}

TEST_F(ChildTest, DoesNotWaitForWhatTheChildLeftHoldingThePipe) {
  // The grandchild keeps standard output open long after the child is gone;
  // the record is taken once the child has ended. Its pid is noted so that
  // it does not outlive the test.
  const std::string program =
      script("forks", "sleep 600 2>/dev/null & echo $! >'" + root + "/grandchild.pid'\necho '" +
                          std::string(kRecord) + "'\nexit 0");
  // requestRecord returns once the child exits, although the grandchild still holds standard
  // output open.
  Usage r = requestRecord(program, 5000).record;
  EXPECT_FALSE(r.Stale) << r.Error;
  // And a child still running past its limit is stopped with the whole group.
  const std::string stuck = script("stuck", "sleep 30 &\nexec sleep 30");
  // Both the background sleep and the exec'd one would run 30 seconds; the error must still be the
  // timeout one.
  r = requestRecord(stuck, 100).record;
  EXPECT_EQ(r.Error, stuck + " did not finish within its time limit of 100 ms and was stopped");
}

}  // namespace
