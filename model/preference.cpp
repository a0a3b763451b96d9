/*
 * Builds the starting settings from the environment and converts themes and languages between enum
 * values and stored texts. default_preference takes an ordered language list from
 * preferred_ui_languages and looks only at its first entry. The parsers match whole texts, case
 * included, and put a rejected text into the error; formatting and JSON output rely on the
 * describe_type lists.
 */
#include "model/preference.h"

#include <cstdlib>

namespace model::preference {
namespace {

// "ja_JP.UTF-8@mod" -> "ja-JP"; "" for C, POSIX and empty names.
std::string language_from_locale(std::string_view locale) {
  // Cuts at whichever mark comes first, so "de_DE@euro", which has no charset, also loses its
  // modifier and gives "de-DE".
  const auto cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  // Tested after the cut, so that "C.UTF-8" counts as C.
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string out(locale);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Treats a variable set to nothing as unset. The pointer leads into the environment, so it holds
// only until that variable is changed.
const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  if (const char* list = non_empty_env("LANGUAGE")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // In the last entry colon is npos, and substr then takes all that is left. "ja_JP:C::en"
      // gives "ja-JP" and "en".
      const std::string name = language_from_locale(rest.substr(0, colon));
      if (!name.empty()) out.push_back(name);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // A list naming only C, POSIX or empty entries falls through to the locale variables.
    if (!out.empty()) return out;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* locale = non_empty_env(var)) {
      std::string name = language_from_locale(locale);
      if (!name.empty()) out.push_back(std::move(name));
      // Returns even without a name: LC_ALL=C hides LANG=ja_JP.UTF-8 and leaves the list empty.
      return out;
    }
  }
  return out;
}

Preference default_preference(std::filesystem::path base_folder) {
  const std::vector<std::string> languages = preferred_ui_languages();
  // May point into languages, which therefore has to outlive it.
  const std::string_view first = languages.empty() ? std::string_view{"en-US"} : std::string_view{languages.front()};
  Preference p;
  p.theme = Theme::System;
  // A bare "ja" does not match and gives EnUs.
  p.language = first == "ja-JP" ? Language::JaJp : Language::EnUs;
  p.item_directory_path = std::move(base_folder) / "Quorvel";
  return p;
}

core::Result<Theme> parse_theme(std::string_view text) {
  if (text == "light") return Theme::Light;
  if (text == "dark") return Theme::Dark;
  if (text == "system") return Theme::System;
  return core::fail("Invalid theme: " + std::string(text));
}

core::Result<Language> parse_language(std::string_view text) {
  if (text == "ja-JP") return Language::JaJp;
  if (text == "en-US" || text == "en-GB") return Language::EnUs;
  return core::fail("Invalid language: " + std::string(text));
}

std::string_view format_theme(Theme theme) { return describe::enum_name(theme); }
std::string_view format_language(Language language) { return describe::enum_name(language); }

core::Result<std::string> serialize_preference(const Preference& preference) { return describe::to_json(preference); }

}  // namespace model::preference
