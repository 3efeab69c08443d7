#ifndef ZENTOR_USAGE_RECORD_CREDENTIALS_LOCATION_H_
#define ZENTOR_USAGE_RECORD_CREDENTIALS_LOCATION_H_

#include <string_view>

// Where the sign-in is kept in the home directory: zentor-usage reads it;
// the companion only looks at it, to tell when the user has signed in again.
inline constexpr std::string_view kCredentialsDirName = ".zentor";
inline constexpr std::string_view kCredentialsFileName = ".credentials.json";

#endif  // ZENTOR_USAGE_RECORD_CREDENTIALS_LOCATION_H_
