#include "core/json_reader.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"

namespace {

// Go allows 10000 levels; the parser recurses, so this also bounds the stack.
constexpr std::size_t kMaxDepth = 10000;

const char* jsonTypeWord(JsonType t) {
  switch (t) {
    case JsonType::Object:
      return "object";
    case JsonType::String:
      return "string";
    case JsonType::Int64:
      return "int64";
    case JsonType::Double:
      return "float64";
    case JsonType::Bool:
      return "bool";
  }
  return "value";
}

const JsonField* findMember(std::span<const JsonField> members, std::string_view key) {
  for (const JsonField& f : members) {
    if (f.name == key) return &f;
  }
  for (const JsonField& f : members) {
    if (jsonNameFoldEqual(f.name, key)) return &f;
  }
  return nullptr;
}

// Bytes changed before parsing, and what they were.
struct Rewrite {
  std::size_t at;
  std::string was;
};

struct Frame {
  const JsonField* object;  // nullptr for a container whose contents are ignored
};

class Handler {
 public:
  constexpr static std::size_t max_object_size = std::size_t(-1);
  constexpr static std::size_t max_array_size = std::size_t(-1);
  constexpr static std::size_t max_key_size = std::size_t(-1);
  constexpr static std::size_t max_string_size = std::size_t(-1);

  // `parsed` is the buffer the parser reads, `rewrites` what was changed in
  // it; number literals are quoted as the document had them.
  // `skip` values were handed over by an earlier pass over the same text.
  Handler(const JsonField& top, const JsonSink& sink, std::string_view parsed,
          std::span<const Rewrite> rewrites, std::size_t skip)
      : top_(top), sink_(sink), parsed_(parsed), rewrites_(rewrites), skip_(skip) {}

  std::optional<Failure> typeFailure;  // the first wrong-typed value, if any
  std::size_t emitted = 0;             // values that reached this point, handed over or not

  bool on_document_begin(boost::system::error_code&) {
    target_ = &top_;
    return true;
  }
  bool on_document_end(boost::system::error_code&) { return true; }

  bool on_object_begin(boost::system::error_code&) {
    const JsonField* field = takeTarget();
    if (field != nullptr && field->type != JsonType::Object) {
      mismatch(*field, "object", {});
      field = nullptr;
    }
    if (field != nullptr && field != &top_) {
      path_.push_back(field->id);
      names_.push_back(field->name);
      emit(JsonEvent{path_, JsonEventKind::ObjectBegin, {}});
    }
    stack_.push_back(Frame{field});
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    const JsonField* field = stack_.back().object;
    stack_.pop_back();
    if (field != nullptr && field != &top_) {
      path_.pop_back();
      names_.pop_back();
    }
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    if (const JsonField* field = takeTarget()) mismatch(*field, "array", {});
    stack_.push_back(Frame{nullptr});
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    stack_.pop_back();
    return true;
  }

  // Keys of objects nobody reads are not looked at.
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (stack_.back().object != nullptr) text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    target_ = nullptr;
    if (const JsonField* object = stack_.back().object) {
      std::string_view key(s.data(), s.size());
      if (!text_.empty()) {
        text_.append(key);
        key = text_;
      }
      target_ = findMember(object->members, toValidUtf8(key));
      text_.clear();
    }
    return true;
  }

  // Text of values nobody reads is not kept.
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (target_ != nullptr) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (const JsonField* field = takeTarget()) {
      text_.append(s.data(), s.size());
      if (field->type == JsonType::String) {
        std::string valid = toValidUtf8(text_);
        withField(*field, [&] { emit(JsonEvent{path_, JsonEventKind::String, valid}); });
      } else {
        mismatch(*field, "string", {});
      }
    }
    text_.clear();
    return true;
  }

  bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
    if (target_ != nullptr) text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, boost::json::string_view s, boost::system::error_code& ec) {
    return on_number(s, ec);
  }
  bool on_uint64(std::uint64_t, boost::json::string_view s, boost::system::error_code& ec) {
    return on_number(s, ec);
  }
  bool on_double(double, boost::json::string_view s, boost::system::error_code& ec) {
    return on_number(s, ec);
  }

  bool on_bool(bool b, boost::system::error_code&) {
    if (const JsonField* field = takeTarget()) {
      if (field->type == JsonType::Bool) {
        withField(*field, [&] {
          JsonEvent e{path_, JsonEventKind::Bool, {}};
          e.boolean = b;
          emit(e);
        });
      } else {
        mismatch(*field, "bool", {});
      }
    }
    return true;
  }
  bool on_null(boost::system::error_code&) {
    const JsonField* field = takeTarget();
    if (field != nullptr && field != &top_) {
      withField(*field, [&] { emit(JsonEvent{path_, JsonEventKind::Null, {}}); });
    }
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

 private:
  // Numbers are judged from their own text, as Go does: an integer field
  // takes only an integer literal in range, a float field any literal that
  // does not overflow.
  bool on_number(boost::json::string_view s, boost::system::error_code&) {
    if (const JsonField* field = takeTarget()) {
      if (text_.empty() && s.data() >= parsed_.data() &&
          s.data() < parsed_.data() + parsed_.size()) {
        text_ = originalText(static_cast<std::size_t>(s.data() - parsed_.data()), s.size());
      } else {
        text_.append(s.data(), s.size());
      }
      if (field->type == JsonType::Int64) {
        std::int64_t value = 0;
        const char* end = text_.data() + text_.size();
        auto [ptr, ec] = std::from_chars(text_.data(), end, value);
        if (ec == std::errc() && ptr == end) {
          withField(*field, [&] {
            JsonEvent e{path_, JsonEventKind::Int64, {}};
            e.integer = value;
            emit(e);
          });
        } else {
          mismatch(*field, "number", text_);
        }
      } else if (field->type == JsonType::Double) {
        double value = std::strtod(text_.c_str(), nullptr);
        if (std::isinf(value)) {
          mismatch(*field, "number", text_);
        } else {
          withField(*field, [&] {
            JsonEvent e{path_, JsonEventKind::Double, {}};
            e.number = value;
            emit(e);
          });
        }
      } else {
        mismatch(*field, "number", {});
      }
    }
    text_.clear();
    return true;
  }

  std::string originalText(std::size_t at, std::size_t size) const {
    std::string text(parsed_.substr(at, size));
    for (const Rewrite& r : rewrites_) {
      const std::size_t from = std::max(at, r.at);
      const std::size_t to = std::min(at + size, r.at + r.was.size());
      if (from < to) text.replace(from - at, to - from, r.was, from - r.at, to - from);
    }
    return text;
  }

  // The field the next value belongs to, or nullptr when it is ignored.
  const JsonField* takeTarget() {
    const JsonField* t = target_;
    target_ = nullptr;
    return t;
  }

  template <typename F>
  void withField(const JsonField& field, F&& f) {
    path_.push_back(field.id);
    f();
    path_.pop_back();
  }

  void emit(const JsonEvent& e) {
    if (++emitted > skip_ && !typeFailure) sink_(e);
  }

  void mismatch(const JsonField& field, std::string_view what, std::string_view literal) {
    if (typeFailure) return;
    std::string text = "cannot read ";
    text += what;
    if (!literal.empty()) {
      text += ' ';
      text += literal;
    }
    if (&field == &top_) {
      text += " into the top-level ";
      text += field.typeName.empty() ? "object" : field.typeName;
    } else {
      text += " into field ";
      for (std::string_view n : names_) {
        text += n;
        text += '.';
      }
      text += field.name;
      text += " of type ";
      text += field.typeName.empty() ? jsonTypeWord(field.type) : field.typeName;
    }
    typeFailure = Failure{std::move(text)};
  }

  const JsonField& top_;
  const JsonSink& sink_;
  std::string_view parsed_;
  std::span<const Rewrite> rewrites_;
  std::size_t skip_;
  const JsonField* target_ = nullptr;
  std::vector<Frame> stack_;
  std::vector<int> path_;
  std::vector<std::string_view> names_;
  std::string text_;
};

// Go's way of showing the offending character: 'x', with escapes for the rest.
std::string quoteChar(std::string_view rest) {
  DecodedRune r = decodeRune(rest);
  if (r.rune == '\'') return "'\\''";
  if (r.rune == '"') return "'\"'";
  std::string q = quote(rest.substr(0, r.size));
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `i`, or -1.
long escapeUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int digit = hexValue(s[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Go reads two things Boost.JSON refuses: an unpaired surrogate escape (as
// U+FFFD) and an exponent beyond 32 bits, or near that beside a long
// mantissa (as an ordinary number). They are rewritten at the same length,
// which keeps fault offsets true: the escape becomes \ufffd, any exponent of
// ten or more digits 999999999 behind leading zeros, which still overflows or
// underflows any mantissa a document can hold.
// `edit(at, with)` only ever touches bytes the scan has already passed, so
// it may write into the very text being scanned.
template <typename Edit>
void forEachRewrite(std::string_view doc, Edit&& edit) {
  const std::size_t size = doc.size();
  const char* const data = doc.data();
  auto find = [&](char c, std::size_t from, std::size_t to) {
    const void* hit = std::memchr(data + from, c, to - from);
    return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
  };
  std::size_t i = 0;
  while (i < size) {
    const char c = data[i];
    if (c == '"') {
      // A string: short stretches are stepped through, long ones searched
      // with memchr; the closing quote is searched for again only once an
      // escape has passed it, so many escapes cost no more than a few.
      std::size_t at = i + 1;
      std::size_t quote = 0;
      bool quoteKnown = false;
      for (;;) {
        std::size_t stop = at;
        const std::size_t near = std::min(size, at + 32);
        while (stop < near && data[stop] != '"' && data[stop] != '\\') ++stop;
        if (stop == near && stop < size) {
          if (!quoteKnown || quote < stop) {
            quote = find('"', stop, size);
            quoteKnown = true;
          }
          stop = find('\\', stop, quote);
        }
        if (stop >= size || data[stop] == '"') {
          i = stop + 1;
          break;
        }
        const long unit = escapeUnit(doc, stop);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const long next = escapeUnit(doc, stop + 6);
          if (next >= 0xDC00 && next <= 0xDFFF) {
            at = stop + 12;  // a proper pair
          } else {
            edit(stop + 2, "fffd");
            at = stop + 6;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          edit(stop + 2, "fffd");
          at = stop + 6;
        } else {
          at = stop + 2;  // whatever is escaped, it cannot end the string
        }
        at = std::min(at, size);
      }
      continue;
    }
    if ((c == 'e' || c == 'E') && i > 0 && data[i - 1] >= '0' && data[i - 1] <= '9') {
      std::size_t start = i + 1;
      if (start < size && (data[start] == '+' || data[start] == '-')) ++start;
      std::size_t end = start;
      while (end < size && data[end] >= '0' && data[end] <= '9') ++end;
      std::size_t first = doc.find_first_not_of('0', start);
      std::size_t significant = first == std::string_view::npos || first > end ? 0 : end - first;
      if (significant >= 10) {
        std::string with(end - start, '0');
        with.replace(with.size() - 9, 9, "999999999");
        edit(start, with);
      }
      i = std::max(end, i + 1);
      continue;
    }
    ++i;
  }
}

struct Pass {
  std::optional<Failure> failure;
  bool syntaxFault = false;  // the parser stopped, rather than a value not fitting
  std::size_t emitted = 0;
};

Pass parse(std::string_view parsed, std::span<const Rewrite> rewrites, std::size_t skip,
           const JsonField& top, const JsonSink& sink) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_invalid_utf8 = true;
  boost::json::basic_parser<Handler> parser(options, top, sink, parsed, rewrites, skip);
  boost::system::error_code ec;
  std::size_t used = parser.write_some(false, parsed.data(), parsed.size(), ec);
  if (!ec) {
    used = parsed.find_first_not_of(" \t\r\n", used);
    if (used == std::string_view::npos) used = parsed.size();
    if (used < parsed.size()) ec = boost::json::error::extra_data;
  }
  Pass pass;
  pass.emitted = parser.handler().emitted;
  if (ec) {
    pass.syntaxFault = true;
    if (ec == boost::json::error::incomplete) {
      pass.failure = Failure{"unexpected end of JSON input"};
      return pass;
    }
    std::string text =
        ec == boost::json::error::too_deep ? std::string("exceeded max depth") : ec.message();
    bool atCharacter = ec == boost::json::error::syntax || ec == boost::json::error::extra_data;
    if (atCharacter && used < parsed.size()) {
      // A fault never lies inside a rewrite: those bytes are all well formed.
      text += ": invalid character " + quoteChar(parsed.substr(used));
    }
    text += " at offset " + std::to_string(used);
    pass.failure = Failure{std::move(text)};
    return pass;
  }
  pass.failure = parser.handler().typeFailure;
  return pass;
}

// After a first pass stopped: rewrites the document in place and reads it
// again. Everything before the fault reads the same in both passes (the
// parser refuses every surrogate rewrite, and numbers are judged from their
// original text), so the values the first pass handed over are not repeated.
std::optional<Failure> readRewritten(std::span<char> document, const Pass& first,
                                     const JsonField& top, const JsonSink& sink) {
  const std::string_view text(document.data(), document.size());
  std::vector<Rewrite> rewrites;
  forEachRewrite(text, [&](std::size_t at, std::string_view with) {
    rewrites.push_back(Rewrite{at, std::string(text.substr(at, with.size()))});
    std::memcpy(document.data() + at, with.data(), with.size());
  });
  if (rewrites.empty()) return first.failure;
  return parse(text, rewrites, first.emitted, top, sink).failure;
}

}  // namespace

// Nearly every document parses as it is, so the search for the forms to
// rewrite waits until the parser has stopped.
std::optional<Failure> readJson(std::string_view document, const JsonField& top,
                                const JsonSink& sink) {
  Pass first = parse(document, {}, 0, top, sink);
  if (!first.syntaxFault) return first.failure;
  bool rewritable = false;
  forEachRewrite(document, [&](std::size_t, std::string_view) { rewritable = true; });
  if (!rewritable) return first.failure;
  std::string copy(document);
  return readRewritten(copy, first, top, sink);
}

std::optional<Failure> readJsonInPlace(std::span<char> document, const JsonField& top,
                                       const JsonSink& sink) {
  Pass first = parse(std::string_view(document.data(), document.size()), {}, 0, top, sink);
  if (!first.syntaxFault) return first.failure;
  return readRewritten(document, first, top, sink);
}

bool jsonNameFoldEqual(std::string_view fieldName, std::string_view key) {
  std::size_t i = 0;
  for (char want : fieldName) {
    if (i >= key.size()) return false;
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      if (asciiLower(key[i]) != asciiLower(want)) return false;
      ++i;
      continue;
    }
    DecodedRune r = decodeRune(key.substr(i));
    char folded = r.rune == 0x017F ? 's' : r.rune == 0x212A ? 'k' : '\0';
    if (folded == '\0' || folded != asciiLower(want)) return false;
    i += r.size;
  }
  return i == key.size();
}
