#include "query/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The tool path readKeychainCredentials runs, so each test points it at a shell script it wrote.
constexpr const char* kToolVariable = "ZENTOR_USAGE_TEST_KEYCHAIN_TOOL";
constexpr const char* kProbeVariable = "ZENTOR_USAGE_UNIT_PROBE";
// The failure text every failed Keychain read is expected to give: a nonzero exit, a signal, a
// missing tool or an unexecutable one.
const std::string kKeychainMessage =
    "cannot read credentials from macOS Keychain (\"Zentor Code-credentials\") \u2014 open "
    "Zentor Code to sign in, and allow Keychain access if prompted";

// Truncating replaces an earlier case's content byte for byte; the ASSERT ends only this helper,
// not the calling test.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// A missing file reads as an empty string, because the stream fails at once.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folds either branch of a Result into one string, so a single EXPECT_EQ compares value and
// failure alike, e.g. "value: t".
std::string resultText(const Result<std::string>& r) {
  if (const Failure* f = failureOf(r)) return "failure: " + f->text;
  return "value: " + valueOf(r);
}

// The cases pin the cleaning: repeated slashes collapse, "." elements drop, ".." removes the
// element before it but not the root, and a leading relative ".." stays; "./a/./b/../c/" becomes
// "a/c/.zentor/.credentials.json".
TEST(CredentialsPathTest, JoinPathCleansLikeGo) {
  struct Case {
    std::string home, want;
  };
  const Case cases[] = {
      {"/home/u", "/home/u/.zentor/.credentials.json"},
      {"/home/u/", "/home/u/.zentor/.credentials.json"},
      {"//home///u//", "/home/u/.zentor/.credentials.json"},
      {"/", "/.zentor/.credentials.json"},
      {"home/u", "home/u/.zentor/.credentials.json"},
      {"/home/u/..", "/home/.zentor/.credentials.json"},
      {"/home/../..", "/.zentor/.credentials.json"},
      {"../u", "../u/.zentor/.credentials.json"},
      {"..", "../.zentor/.credentials.json"},
      {".", ".zentor/.credentials.json"},
      {"./a/./b/../c/", "a/c/.zentor/.credentials.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinPath(c.home, ".zentor", ".credentials.json"), c.want) << c.home;
  }
}

// Each test gets a fresh home directory and a place for stand-in Keychain
// tools; HOME and the tool variable are put back afterwards.
class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // nullopt records an unset variable, so TearDown can tell unset apart from empty.
    for (const char* name : {"HOME", kToolVariable, kProbeVariable}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // mkdtemp fills in the XXXXXX in place, hence the writable data() of a non-const string; a
    // null result stops the test.
    std::string pattern = (fs::path(::testing::TempDir()) / "credentials-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = dir_ + "/home";
    fs::create_directories(home_ + "/.zentor");
    credentialsFile_ = home_ + "/.zentor/.credentials.json";
    marker_ = dir_ + "/keychain-asked";
    setenv("HOME", home_.c_str(), 1);
    unsetenv(kToolVariable);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes a stand-in tool and makes readKeychainCredentials run it.
  std::string useTool(const std::string& body) {
    // Always the same path, so a second useTool in one test overwrites the first script.
    std::string path = dir_ + "/security";
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    setenv(kToolVariable, path.c_str(), 1);
    return path;
  }

  // A stand-in that leaves a marker behind and prints `document`.
  void useKeychainHolding(const std::string& document) {
    // The quoted 'EOF' heredoc keeps the shell from expanding $ or backslashes in the document;
    // the marker is touched before printing, so it exists whenever the script ran.
    useTool("touch '" + marker_ + "'\ncat <<'EOF'\n" + document + "\nEOF\n");
  }

  bool keychainAsked() const { return fs::exists(marker_); }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string dir_, home_, credentialsFile_, marker_;
};

TEST_F(CredentialsTest, CredentialsPathFollowsHome) {
  // The trailing slash is cleaned away; an empty HOME fails just like an unset one.
  setenv("HOME", "/Users/someone/", 1);
  EXPECT_EQ(resultText(credentialsPath()), "value: /Users/someone/.zentor/.credentials.json");
  setenv("HOME", "", 1);
  EXPECT_TRUE(failureOf(credentialsPath()));
  unsetenv("HOME");
  EXPECT_TRUE(failureOf(credentialsPath()));
}

TEST_F(CredentialsTest, KeychainOutputIsTrimmed) {
  // The output starts with a UTF-8 no-break space, spaces, a newline and a tab, and ends with CR
  // LF, a space and newlines; only the ends are trimmed, so the inner double space stays.
  useTool(R"(printf '\302\240 \n\t{"a":  1}\r\n \n')");
  EXPECT_EQ(resultText(readKeychainCredentials()), R"(value: {"a":  1})");
}

TEST_F(CredentialsTest, KeychainToolFailuresGiveTheKeychainMessage) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
  };
  // A valid document on standard output does not rescue a failed exit; every case must give the
  // same message.
  const Case cases[] = {
      {"exits 1 after printing a document",
       [&] { useTool("echo '{\"zentorAiOauth\":{\"accessToken\":\"t\"}}'\nexit 1\n"); }},
      {"exits 44 with a complaint", [&] { useTool("echo 'item not found' >&2\nexit 44\n"); }},
      {"kills itself", [&] { useTool("echo '{}'\nkill -KILL $$\n"); }},
      {"is missing", [&] { setenv(kToolVariable, (dir_ + "/no-such-tool").c_str(), 1); }},
      {"is not executable", [&] { chmod(useTool("echo '{}'\n").c_str(), 0644); }},
      {"is a directory", [&] { setenv(kToolVariable, dir_.c_str(), 1); }},
  };
  for (const Case& c : cases) {
    c.setUp();
    EXPECT_EQ(resultText(readKeychainCredentials()), "failure: " + kKeychainMessage) << c.what;
  }
}

TEST_F(CredentialsTest, KeychainToolFillingBothPipesIsDrained) {
  // Standard output is written in two halves around a flood on standard
  // error, so reading either stream to its end first would block the tool.
  useTool(
      "head -c 1572864 /dev/zero | tr '\\0' 'a'\n"
      "head -c 4194304 /dev/zero >&2\n"
      "head -c 1572864 /dev/zero | tr '\\0' 'b'\n");
  Result<std::string> r = readKeychainCredentials();
  // The streamed text is built only when the assertion fails, that is when failureOf(r) is
  // non-null.
  ASSERT_FALSE(failureOf(r)) << failureOf(r)->text;
  // A plain == keeps megabytes of mismatch out of the report; only the size is printed.
  EXPECT_TRUE(valueOf(r) == std::string(1572864, 'a') + std::string(1572864, 'b'))
      << "got " << valueOf(r).size() << " bytes";
}

TEST_F(CredentialsTest, KeychainToolGetsItsArgumentsAnEmptyStdinAndOurEnvironment) {
  setenv(kProbeVariable, "probe value", 1);
  // The script records its argument count and arguments joined by "|", whatever arrived on
  // standard input, the probe variable and its physical working directory, then prints "done".
  useTool("printf '%s|' \"$#\" \"$@\" > '" + dir_ + "/argv'\n" +  //
          "cat > '" + dir_ + "/stdin'\n" +                        //
          "printf '%s' \"$" + kProbeVariable + "\" > '" + dir_ + "/env'\n" + "pwd -P > '" + dir_ +
          "/cwd'\n" +  //
          "echo done\n");
  EXPECT_EQ(resultText(readKeychainCredentials()), "value: done");
  // Four arguments: the find-generic-password command, -s with the service name, and -w.
  EXPECT_EQ(readFile(dir_ + "/argv"), "4|find-generic-password|-s|Zentor Code-credentials|-w|");
  EXPECT_TRUE(fs::exists(dir_ + "/stdin"));
  // The stdin file exists but is empty: the tool got end of input at once instead of the test's
  // own input.
  EXPECT_EQ(readFile(dir_ + "/stdin"), "");
  EXPECT_EQ(readFile(dir_ + "/env"), "probe value");
  // pwd -P resolves symbolic links, hence canonical; the tool runs in the caller's working
  // directory.
  EXPECT_EQ(readFile(dir_ + "/cwd"), fs::canonical(fs::current_path()).string() + "\n");
}

TEST_F(CredentialsTest, ReadableFileWinsEvenWhenUnusable) {
  struct Case {
    std::string content;
    std::string want;  // resultText of readAccessToken
  };
  // The exact parse texts come from parseCredentials itself, so these cases pin only the prefix
  // and that readAccessToken passes the text on; "<no failure>" makes a case fail visibly if
  // parsing succeeds.
  auto parseMessage = [](const std::string& document) {
    Result<Credentials> r = parseCredentials(document);
    return "failure: cannot parse credentials: " +
           (failureOf(r) ? failureOf(r)->text : std::string("<no failure>"));
  };
  // Whitespace around the document is trimmed but the token is kept verbatim; an empty token
  // counts as missing, and an expiresAt of 1.5 or "soon" is a parse failure.
  const Case cases[] = {
      {R"({"zentorAiOauth":{"accessToken":"file-token","expiresAt":1767225600000}})",
       "value: file-token"},
      {"\n  {\"zentorAiOauth\":{\"accessToken\":\"  spaced token\\t \"}}\n\n",
       "value:   spaced token\t "},
      {"null", "failure: no accessToken in credentials"},
      {"{}", "failure: no accessToken in credentials"},
      {R"({"zentorAiOauth":null})", "failure: no accessToken in credentials"},
      {R"({"zentorAiOauth":{"accessToken":"","expiresAt":5}})",
       "failure: no accessToken in credentials"},
      {"", "failure: cannot parse credentials: unexpected end of JSON input"},
      {"{", parseMessage("{")},
      {"<html>", parseMessage("<html>")},
      {R"({"zentorAiOauth":{"accessToken":"t","expiresAt":1.5}})",
       parseMessage(R"({"zentorAiOauth":{"accessToken":"t","expiresAt":1.5}})")},
      {R"({"zentorAiOauth":{"accessToken":"t","expiresAt":"soon"}})",
       parseMessage(R"({"zentorAiOauth":{"accessToken":"t","expiresAt":"soon"}})")},
  };
  for (const Case& c : cases) {
    // Every case, usable or not, must leave the marker absent: a readable file settles the answer
    // alone.
    useKeychainHolding(R"({"zentorAiOauth":{"accessToken":"keychain-token"}})");
    writeFile(credentialsFile_, c.content);
    EXPECT_EQ(resultText(readAccessToken()), c.want) << c.content;
    EXPECT_FALSE(keychainAsked()) << c.content;
  }
}

TEST_F(CredentialsTest, KeychainIsAskedWhenTheFileCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"no file", [] {}},
      {"no .zentor directory", [&] { fs::remove_all(home_ + "/.zentor"); }},
      {"a directory at the path", [&] { fs::create_directory(credentialsFile_); }},
      {"HOME unset", [] { unsetenv("HOME"); }},
      {"HOME empty", [] { setenv("HOME", "", 1); }},
      {"HOME elsewhere",
       [&] {
         writeFile(credentialsFile_, R"({"zentorAiOauth":{"accessToken":"file-token"}})");
         setenv("HOME", (dir_ + "/other").c_str(), 1);
       }},
  };
  for (const Case& c : cases) {
    // Rebuilding home and deleting the marker keeps one case's changes (a removed directory, a
    // directory at the path, a marker) out of the next.
    fs::remove_all(home_);
    fs::create_directories(home_ + "/.zentor");
    fs::remove(marker_);
    setenv("HOME", home_.c_str(), 1);
    c.setUp();
    // The spaces around the Keychain document are trimmed just as the file's would be.
    useKeychainHolding(R"(  {"zentorAiOauth":{"accessToken":"keychain-token"}}  )");
    EXPECT_EQ(resultText(readAccessToken()), "value: keychain-token") << c.what;
    EXPECT_TRUE(keychainAsked()) << c.what;
  }
}

TEST_F(CredentialsTest, UnreadableFileFallsBackToTheKeychain) {
  // Root opens files whatever their mode, so mode 0 would not make the file unreadable.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  writeFile(credentialsFile_, R"({"zentorAiOauth":{"accessToken":"file-token"}})");
  // Mode 0 makes the open fail, which counts as an unreadable file, not as an unusable one.
  chmod(credentialsFile_.c_str(), 0);
  useKeychainHolding(R"({"zentorAiOauth":{"accessToken":"keychain-token"}})");
  EXPECT_EQ(resultText(readAccessToken()), "value: keychain-token");
}

TEST_F(CredentialsTest, KeychainFailureLeavesNoTraceOfTheFileProblem) {
  // The file problem (a directory at the path) must not show in the text; only the Keychain
  // message remains.
  fs::create_directory(credentialsFile_);
  useTool("echo 'The specified item could not be found in the keychain.' >&2\nexit 44\n");
  EXPECT_EQ(resultText(readAccessToken()), "failure: " + kKeychainMessage);
  unsetenv("HOME");
  setenv(kToolVariable, (dir_ + "/no-such-tool").c_str(), 1);
  EXPECT_EQ(resultText(readAccessToken()), "failure: " + kKeychainMessage);
}

TEST_F(CredentialsTest, KeychainDocumentIsReadLikeTheFile) {
  // Keychain output goes through the same parser: null has no token, an expiresAt of 1.5 fails to
  // parse, and differently cased member names still find the token with its spaces kept.
  useKeychainHolding("null");
  EXPECT_EQ(resultText(readAccessToken()), "failure: no accessToken in credentials");
  useKeychainHolding(R"({"zentorAiOauth":{"accessToken":" spaced ","expiresAt":1.5}})");
  std::string got = resultText(readAccessToken());
  // rfind with position 0 is a prefix test.
  EXPECT_EQ(got.rfind("failure: cannot parse credentials: ", 0), 0u) << got;
  useKeychainHolding(R"({"ZENTORAIOAUTH":{"AccessToken":" spaced "}})");
  EXPECT_EQ(resultText(readAccessToken()), "value:  spaced ");
}

}  // namespace
