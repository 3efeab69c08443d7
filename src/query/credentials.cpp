#include "query/credentials.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/child_process.h"
#include "core/json_reader.h"
#include "core/read_all.h"
#include "core/text.h"
#include "record/credentials_location.h"
#include "record/failures.h"

namespace {

enum CredentialsField { kOauth = 1, kAccessToken, kExpiresAt };

constexpr JsonField kOauthMembers[] = {
    {"accessToken", JsonType::String, kAccessToken},
    {"expiresAt", JsonType::Int64, kExpiresAt},
};
constexpr JsonField kCredentialsMembers[] = {
    {"zentorAiOauth", JsonType::Object, kOauth, kOauthMembers, "credentialsOauth"},
};
constexpr JsonField kCredentialsDocument = {"", JsonType::Object, 0, kCredentialsMembers,
                                            "credentials"};

std::string keychainTool() {
#ifdef ZENTOR_USAGE_TESTING
  if (const char* tool = std::getenv("ZENTOR_USAGE_TEST_KEYCHAIN_TOOL"); tool && *tool) {
    return tool;
  }
#endif
  return std::string(kKeychainTool);
}

Failure keychainFailure() { return keychainUnreadable(kKeychainItem); }

bool readWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = readAll(fd, out, std::string().max_size()) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string joinPath(std::string_view home, std::string_view a, std::string_view b) {
  std::string joined;
  for (std::string_view element : {home, a, b}) {
    if (element.empty()) continue;  // as Go's Join, empty elements add nothing
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  // Lexical clean: collapse separators, drop "." and resolve "..".
  bool rooted = !joined.empty() && joined[0] == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string clean = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) clean += '/';
    clean += parts[i];
  }
  return clean.empty() ? "." : clean;
}

Result<std::string> credentialsPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Failure{"$HOME is not defined"};
  return joinPath(home, kCredentialsDirName, kCredentialsFileName);
}

Result<std::string> readKeychainCredentials() {
  std::string tool = keychainTool();
  // A tool that is not there (as on Linux) would fail all the same; not
  // starting it spares a process.
  if (access(tool.c_str(), X_OK) != 0) return keychainFailure();
  // No cap and no deadline: the tool may wait on the user's answer to a
  // Keychain prompt for as long as it takes, and is always waited for.
  ChildRequest request;
  request.program = tool;
  request.args = {"find-generic-password", "-s", std::string(kKeychainItem), "-w"};
  request.errorOutput = ChildErrorOutput::Drain;
  Result<ChildOutcome> run = runChild(request);
  if (failureOf(run)) return keychainFailure();
  const ChildOutcome& outcome = valueOf(run);
  if (!WIFEXITED(outcome.waitStatus) || WEXITSTATUS(outcome.waitStatus) != 0) {
    return keychainFailure();
  }
  return std::string(trimSpace(outcome.output));
}

Result<std::string> readCredentialsJSON() {
  Result<std::string> path = credentialsPath();
  if (!failureOf(path)) {
    std::string bytes;
    if (readWholeFile(valueOf(path), bytes)) return bytes;
  }
  // The file's own fault is of no use to the user: the Keychain is the fallback.
  return readKeychainCredentials();
}

Result<Credentials> parseCredentials(std::string_view document) {
  Credentials c;
  std::optional<Failure> failure =
      readJson(document, kCredentialsDocument, [&](const JsonEvent& e) {
        if (e.path.size() != 2 || e.path[0] != kOauth) return;
        if (e.path[1] == kAccessToken && e.kind == JsonEventKind::String) {
          c.ZentorAiOauth.AccessToken = std::string(e.text);
        } else if (e.path[1] == kExpiresAt && e.kind == JsonEventKind::Int64) {
          c.ZentorAiOauth.ExpiresAt = e.integer;
        }
      });
  if (failure) return *failure;
  return c;
}

Result<std::string> readAccessToken() {
  Result<std::string> bytes = readCredentialsJSON();
  if (const Failure* f = failureOf(bytes)) return *f;
  Result<Credentials> creds = parseCredentials(valueOf(bytes));
  if (const Failure* f = failureOf(creds)) return credentialsUnparsable(*f);
  const std::string& token = valueOf(creds).ZentorAiOauth.AccessToken;
  if (token.empty()) return noAccessToken();
  return token;
}
