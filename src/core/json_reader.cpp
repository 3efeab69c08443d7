#include "core/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>  // header-only use of Boost.JSON
#include <charconv>
#include <cmath>
#include <cstdlib>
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

struct Frame {
  const JsonField* object;  // nullptr for a container whose contents are ignored
};

class Handler {
 public:
  constexpr static std::size_t max_object_size = std::size_t(-1);
  constexpr static std::size_t max_array_size = std::size_t(-1);
  constexpr static std::size_t max_key_size = std::size_t(-1);
  constexpr static std::size_t max_string_size = std::size_t(-1);

  // `parsed` is the buffer the parser reads; `original` the caller's text of
  // the same length, from which number literals are quoted.
  Handler(const JsonField& top, const JsonSink& sink, std::string_view parsed,
          std::string_view original)
      : top_(top), sink_(sink), parsed_(parsed), original_(original) {}

  std::optional<Failure> typeFailure;  // the first wrong-typed value, if any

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

  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    text_.append(s.data(), s.size());
    const JsonField* object = stack_.back().object;
    target_ = object == nullptr ? nullptr : findMember(object->members, toValidUtf8(text_));
    text_.clear();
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
        text_ = original_.substr(static_cast<std::size_t>(s.data() - parsed_.data()), s.size());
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
    if (!typeFailure) sink_(e);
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
  std::string_view original_;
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
// U+FFFD) and an exponent beyond 32 bits (as an ordinary number). Rewriting
// them in place, at the same length, keeps fault offsets true: the escape
// becomes \ufffd, the exponent 999999999 behind leading zeros, which still
// overflows or underflows any mantissa a document can hold.
std::optional<std::string> patchForParser(std::string_view doc) {
  std::optional<std::string> patched;
  auto edit = [&](std::size_t at, std::string_view with) {
    if (!patched) patched.emplace(doc);
    patched->replace(at, with.size(), with);
  };
  bool inString = false;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    char c = doc[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        long unit = escapeUnit(doc, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          long next = escapeUnit(doc, i + 6);
          if (next >= 0xDC00 && next <= 0xDFFF) {
            i += 11;  // a proper pair
            continue;
          }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          edit(i + 2, "fffd");
          i += 5;
        } else {
          ++i;  // whatever is escaped, it cannot end the string
        }
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if ((c == 'e' || c == 'E') && i > 0 && doc[i - 1] >= '0' && doc[i - 1] <= '9') {
      std::size_t start = i + 1;
      if (start < doc.size() && (doc[start] == '+' || doc[start] == '-')) ++start;
      std::size_t end = start;
      while (end < doc.size() && doc[end] >= '0' && doc[end] <= '9') ++end;
      std::size_t first = doc.find_first_not_of('0', start);
      std::size_t significant = first == std::string_view::npos || first > end ? 0 : end - first;
      if (significant > 10 ||
          (significant == 10 && doc.substr(first, 10) >= std::string_view("2147483648"))) {
        std::string with(end - start, '0');
        with.replace(with.size() - 9, 9, "999999999");
        edit(start, with);
      }
      i = end - 1;
    }
  }
  return patched;
}

}  // namespace

std::optional<Failure> readJson(std::string_view document, const JsonField& top,
                                const JsonSink& sink) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_invalid_utf8 = true;
  std::optional<std::string> patched = patchForParser(document);
  std::string_view parsed = patched ? std::string_view(*patched) : document;
  boost::json::basic_parser<Handler> parser(options, top, sink, parsed, document);
  boost::system::error_code ec;
  std::size_t used = parser.write_some(false, parsed.data(), parsed.size(), ec);
  if (!ec) {
    used = document.find_first_not_of(" \t\r\n", used);
    if (used == std::string_view::npos) used = document.size();
    if (used < document.size()) ec = boost::json::error::extra_data;
  }
  if (ec) {
    if (ec == boost::json::error::incomplete) return Failure{"unexpected end of JSON input"};
    std::string text =
        ec == boost::json::error::too_deep ? std::string("exceeded max depth") : ec.message();
    bool atCharacter = ec == boost::json::error::syntax || ec == boost::json::error::extra_data;
    if (atCharacter && used < document.size()) {
      text += ": invalid character " + quoteChar(document.substr(used));
    }
    text += " at offset " + std::to_string(used);
    return Failure{std::move(text)};
  }
  if (parser.handler().typeFailure) return parser.handler().typeFailure;
  return std::nullopt;
}

bool jsonNameFoldEqual(std::string_view fieldName, std::string_view key) {
  std::size_t i = 0;
  for (char want : fieldName) {
    if (i >= key.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      if (lower(c) != lower(static_cast<unsigned char>(want))) return false;
      ++i;
      continue;
    }
    DecodedRune r = decodeRune(key.substr(i));
    char folded = r.rune == 0x017F ? 's' : r.rune == 0x212A ? 'k' : '\0';
    if (folded == '\0' || folded != lower(static_cast<unsigned char>(want))) return false;
    i += r.size;
  }
  return i == key.size();
}
