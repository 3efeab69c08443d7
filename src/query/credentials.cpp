#include "query/credentials.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/json_reader.h"
#include "core/read_all.h"
#include "core/text.h"
#include "record/failures.h"

extern char** environ;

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

bool makePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// Reads both pipes together until both close, so a child that fills one of
// them while we wait on the other cannot deadlock us.
void drain(int outFd, int errFd, std::string& out) {
  std::array<char, 16384> buf;
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        if (i == 0) out.append(buf.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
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
  return joinPath(home, ".zentor", ".credentials.json");
}

Result<std::string> readKeychainCredentials() {
  std::string tool = keychainTool();
  // A tool that is not there (as on Linux) would fail all the same; not
  // starting it spares a process.
  if (access(tool.c_str(), X_OK) != 0) return keychainFailure();
  int outPipe[2], errPipe[2];
  if (!makePipe(outPipe)) return keychainFailure();
  if (!makePipe(errPipe)) {
    close(outPipe[0]);
    close(outPipe[1]);
    return keychainFailure();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string item(kKeychainItem);
  char arg1[] = "find-generic-password", arg2[] = "-s", arg4[] = "-w";
  char* argv[] = {tool.data(), arg1, arg2, item.data(), arg4, nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, tool.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(outPipe[1]);
  close(errPipe[1]);

  std::string out;
  if (spawned == 0) drain(outPipe[0], errPipe[0], out);
  close(outPipe[0]);
  close(errPipe[0]);
  if (spawned != 0) return keychainFailure();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return keychainFailure();
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return keychainFailure();
  return std::string(trimSpace(out));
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

Result<credentials> parseCredentials(std::string_view document) {
  credentials c;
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
  Result<credentials> creds = parseCredentials(valueOf(bytes));
  if (const Failure* f = failureOf(creds)) return credentialsUnparsable(*f);
  const std::string& token = valueOf(creds).ZentorAiOauth.AccessToken;
  if (token.empty()) return noAccessToken();
  return token;
}
