/*
 * Checks that notifierCommand passes the notice texts only as separate arguments, that it finds
 * notify-send only through absolute PATH entries, and that sendNotice turns a notifier that fails
 * into a failure text. The failure text carries the first line of standard error, made visible and
 * cut at 200 bytes. The tests run the real /bin/sh and a temporary directory.
 */
#include "status/alerts/notifier.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

// The body holds quotes and a command substitution that a shell would act on, and the title's
// "95%" is what the loop below looks for in the script arguments.
const Notice kNotice{"5-hour window at 95%", "\"quoted\" $(not run) -x"};

using Command = std::vector<std::string>;

TEST(Notifier, PassesTheTextsAsArguments) {
  // A relative given command is joined to cwd, so "bin/notify" under "/home/u" becomes
  // "/home/u/bin/notify". No PATH is given because a given command skips the search.
  Result<Command> given =
      notifierCommand("bin/notify", kNotice, DesktopNotifier::NotifySend, nullptr, "/home/u");
  ASSERT_EQ(failureOf(given), nullptr);
  EXPECT_EQ(valueOf(given), (Command{"/home/u/bin/notify", kNotice.title, kNotice.body}));

  Result<Command> apple =
      notifierCommand("", kNotice, DesktopNotifier::AppleScript, nullptr, "/home/u");
  ASSERT_EQ(failureOf(apple), nullptr);
  const Command& a = valueOf(apple);
  // Nine elements: the osascript path, three "-e" and script-line pairs, then the title and the
  // body.
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[0], "/usr/bin/osascript");
  EXPECT_EQ(Command(a.end() - 2, a.end()), (Command{kNotice.title, kNotice.body}));
  // The script itself is fixed: no text of the notice is spliced into it.
  for (std::size_t i = 1; i + 2 < a.size(); ++i) {
    // With nine elements, i runs over indices 1 to 6, the fixed script parts, and skips the
    // program and the two texts at the end.
    EXPECT_EQ(a[i].find("95%"), std::string::npos) << a[i];
  }
}

TEST(Notifier, FindsNotifySendOnAbsolutePathEntriesOnly) {
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the new directory's path.
  char pattern[] = "/tmp/notifier-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path tool = dir / "notify-send";
  std::ofstream(tool) << "#!/bin/sh\n";
  chmod(tool.c_str(), 0755);

  // A relative entry comes first, and the tool is still found through the absolute entry after it.
  const std::string path = "relative:" + dir.string();
  Result<Command> found =
      notifierCommand("", kNotice, DesktopNotifier::NotifySend, path.c_str(), dir.string());
  ASSERT_EQ(failureOf(found), nullptr);
  EXPECT_EQ(valueOf(found).front(), tool.string());
  EXPECT_EQ(valueOf(found).back(), kNotice.body);

  // Found only through a relative entry (the working directory): refused.
  Result<Command> relative =
      notifierCommand("", kNotice, DesktopNotifier::NotifySend, ":.", dir.string());
  // ":." is an empty entry and ".", both relative, and the working directory is the tool's own
  // directory, so the only way to reach it is refused.
  ASSERT_NE(failureOf(relative), nullptr);
  EXPECT_NE(failureOf(relative)->text.find("cannot find notify-send"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// What a failing notifier said is its reason: the first line of its
// standard error, visible and bounded.
TEST(Notifier, AFailureCarriesTheFirstLineOfStandardError) {
  // 300 bytes is past the 200-byte limit, so the expected reason is the first 200 bytes followed
  // by "...".
  const std::string longLine(300, 'x');
  struct Case {
    std::string script;
    std::string said;  // after the program's path
  };
  // The escape bytes, the BEL and the lone \303 lead byte each come out as U+FFFD. In the cut
  // case, byte 200 is \251, a continuation byte, so the cut steps back to 199 and drops the whole
  // character.
  const Case cases[] = {
      {"echo 'dbus: no session' >&2; echo second >&2; exit 1",
       " exited with status 1: dbus: no session"},
      {"exit 3", " exited with status 3"},
      {"printf '\\n  \\n' >&2; exit 3", " exited with status 3"},
      {"printf 'bad\\033]0;title\\007 \\303' >&2; exit 2",
       " exited with status 2: bad\ufffd]0;title\ufffd \ufffd"},
      {"printf '" + longLine + "' >&2; exit 1",
       " exited with status 1: " + longLine.substr(0, 200) + "..."},
      // Cut before a character that would not fit whole.
      {"printf '" + longLine.substr(0, 199) + "\\303\\251yyy' >&2; exit 1",
       " exited with status 1: " + longLine.substr(0, 199) + "..."},
      {"echo 'caught' >&2; kill -TERM $$", " was ended by signal 15: caught"},
  };
  for (const Case& c : cases) {
    std::optional<Failure> f = sendNotice({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(f.has_value()) << c.script;
    // Each text starts with the command's first element, which here is /bin/sh.
    EXPECT_EQ(f->text, "/bin/sh" + c.said) << c.script;
  }
  // Writing to standard error while exiting with 0 is no failure.
  EXPECT_EQ(sendNotice({"/bin/sh", "-c", "echo fine >&2"}), std::nullopt);
}

}  // namespace
