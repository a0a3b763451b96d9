#pragma once
// The JSON text a command settles a call with. A large result written in parts on several threads
// keeps them as they are: the text is `text` followed by each of `more`, which a transport sends
// one after another, so that the answer is never copied into one buffer first.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct JsonText {
  JsonText() = default;
  JsonText(std::string whole)
      : text(std::move(whole)) {}               // NOLINT(google-explicit-constructor): most answers are one text
  JsonText(const char* whole) : text(whole) {}  // NOLINT(google-explicit-constructor)

  std::string text;
  std::vector<std::string> more;

  std::size_t size() const {
    std::size_t n = text.size();
    for (const auto& piece : more) n += piece.size();
    return n;
  }
  // The whole text in one string, for those who keep or parse it.
  std::string joined() && {
    if (more.empty()) return std::move(text);
    std::string out;
    out.reserve(size());
    out.append(text);
    for (const auto& piece : more) out.append(piece);
    return out;
  }
};

}  // namespace app
