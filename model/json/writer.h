#pragma once
// Compact JSON output appended to one std::string.
//
// Strings: the quotation mark and the backslash are escaped, \b \t \n \f \r use their short forms,
// the other bytes below 0x20 are written as \u00xx (lower-case hex), everything else as it is.
// A byte sequence that is not UTF-8 is written as U+FFFD, so the output is always valid JSON.
// Floating-point numbers use the shortest text that reads back to the same value, with ".0" on
// whole numbers ("50.0"); a value that is not finite is written as null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace model::json {

// Appends the JSON string literal of `text` (with the quotes).
void append_string(std::string& out, std::string_view text);
// Shortest round-trip forms: 50.0, 0.1, 1e100, 1.5e-7, -0.0. `value` must be finite.
void append_double(std::string& out, double value);
void append_float(std::string& out, float value);
void append_integer(std::string& out, int64_t value);
void append_unsigned(std::string& out, uint64_t value);

// The same written at a place made ready beforehand, for writers that make room once for a whole
// value instead of growing a string at every piece: each writes at `out` and answers where it
// ended. A string takes at most `string_room(size)` bytes (every byte escaped as \u00xx), an
// integer at most `kIntegerRoom`.
constexpr std::size_t string_room(std::size_t size) { return 2 + 6 * size; }
inline constexpr std::size_t kIntegerRoom = 20;
char* write_string(char* out, std::string_view text);
char* write_integer(char* out, int64_t value);

std::string format_double(double value);

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(&out) {}

  std::string& buffer() { return *out_; }

  void null() { out_->append("null", 4); }
  void boolean(bool value) { value ? out_->append("true", 4) : out_->append("false", 5); }
  void integer(int64_t value) { append_integer(*out_, value); }
  void unsigned_integer(uint64_t value) { append_unsigned(*out_, value); }
  void number(double value);  // null when not finite
  void number(float value);   // null when not finite
  void string(std::string_view text) { append_string(*out_, text); }
  // A text known to need no escaping (dates, enumeration names), written between quotes.
  void plain_string(std::string_view text) {
    out_->push_back('"');
    out_->append(text);
    out_->push_back('"');
  }
  void raw(char c) { out_->push_back(c); }
  void raw(std::string_view text) { out_->append(text); }

  void begin_object() { out_->push_back('{'); }
  void end_object() { out_->push_back('}'); }
  void begin_array() { out_->push_back('['); }
  void end_array() { out_->push_back(']'); }
  void comma() { out_->push_back(','); }
  // `,"key":` (no comma for the first key); keys are plain ASCII names.
  void key(std::string_view name, bool first) {
    if (!first) out_->push_back(',');
    out_->push_back('"');
    out_->append(name);
    out_->append("\":", 2);
  }

  // Marks the output as failed; the first message is kept.
  void fail(std::string message) {
    if (!failed_) error_ = std::move(message);
    failed_ = true;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  std::string* out_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace model::json
