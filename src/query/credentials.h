#ifndef ZENTOR_USAGE_QUERY_CREDENTIALS_H_
#define ZENTOR_USAGE_QUERY_CREDENTIALS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

// The stored sign-in that the assistant product keeps for the user.
struct CredentialsOauth {
  std::string AccessToken;
  std::int64_t ExpiresAt = 0;  // read for the format's sake; expiry is the service's call
};

struct Credentials {
  CredentialsOauth ZentorAiOauth;
};

inline constexpr std::string_view kKeychainTool = "/usr/bin/security";
inline constexpr std::string_view kKeychainItem = "Zentor Code-credentials";

// $HOME/.zentor/.credentials.json, cleaned; a failure when HOME is unset or empty.
Result<std::string> credentialsPath();

// The credentials file's bytes, or else whatever the Keychain gives.
Result<std::string> readCredentialsJSON();

// Runs the Keychain tool and gives its trimmed standard output.
Result<std::string> readKeychainCredentials();

// Reads a credentials document.
Result<Credentials> parseCredentials(std::string_view document);

// The access token from the file or the Keychain.
Result<std::string> readAccessToken();

// Joins path elements and cleans the result the way Go's filepath.Join does.
std::string joinPath(std::string_view home, std::string_view a, std::string_view b);

#endif  // ZENTOR_USAGE_QUERY_CREDENTIALS_H_
