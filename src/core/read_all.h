#ifndef ZENTOR_USAGE_CORE_READ_ALL_H_
#define ZENTOR_USAGE_CORE_READ_ALL_H_

#include <cstddef>
#include <string>

// Appends what `fd` holds up to its end, or until `out` has grown by
// `limit` bytes (ask for one more than you accept to tell a larger file
// apart). Gives the errno of a failed read, or 0; a directory fails with
// EISDIR.
int readAll(int fd, std::string& out, std::size_t limit);

#endif  // ZENTOR_USAGE_CORE_READ_ALL_H_
