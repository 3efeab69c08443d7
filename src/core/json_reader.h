#ifndef ZENTOR_USAGE_CORE_JSON_READER_H_
#define ZENTOR_USAGE_CORE_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/failure.h"

// Reads a JSON document into a record described by a small schema, with the
// rules of Go's encoding/json: the whole document's syntax is
// checked, members are matched by exact name first and case-insensitively
// otherwise, unknown members are ignored whatever they hold, and a value of
// the wrong type fails the whole read (syntax faults take precedence).

enum class JsonType { Object, String, Int64, Double, Bool };

struct JsonField {
  std::string_view name;  // the member's name in the document
  JsonType type;
  int id;                                // handed back with every value read into the field
  std::span<const JsonField> members{};  // for objects
  std::string_view typeName{};           // for messages, e.g. "int64" or "rawWindow"
};

enum class JsonEventKind { Null, ObjectBegin, String, Int64, Double, Bool };

// One value that landed in a field. `path` holds the ids from the outermost
// field down to this one; events come in document order, so a repeated
// member's last value is applied last.
struct JsonEvent {
  std::span<const int> path;
  JsonEventKind kind;
  std::string_view text;  // String: valid UTF-8 (invalid bytes became U+FFFD)
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
};

using JsonSink = std::function<void(const JsonEvent&)>;

// `top` describes the document's top-level object; a top-level null is read
// without fault and produces no event.
std::optional<Failure> readJson(std::string_view document, const JsonField& top,
                                const JsonSink& sink);

// The same, for a buffer the caller gives up: the few forms the parser
// cannot take as they are get rewritten in it, at the same length, rather
// than in a copy.
std::optional<Failure> readJsonInPlace(std::span<char> document, const JsonField& top,
                                       const JsonSink& sink);

// Go's case-insensitive member match (ASCII folding plus the two non-ASCII
// runes that fold to ASCII letters: U+017F to s and U+212A to k).
bool jsonNameFoldEqual(std::string_view fieldName, std::string_view key);

#endif  // ZENTOR_USAGE_CORE_JSON_READER_H_
