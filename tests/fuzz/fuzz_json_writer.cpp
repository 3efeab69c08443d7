// Whatever bytes a failure text holds, the written string must be valid
// JSON that reads back as the text with invalid bytes replaced.
// The whole of Boost.JSON, for its own reading of what we wrote; the
// program compiles only the parser's parts (core/boost_json_parser.cpp),
// which this object then already holds.
#include <boost/json/src.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json_writer.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  appendJsonString(out, text);
  for (char c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '&') __builtin_trap();
  }
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(out, ec);
  if (ec || !v.is_string()) __builtin_trap();
  if (std::string_view(v.as_string()) != toValidUtf8(text)) __builtin_trap();
  return 0;
}
