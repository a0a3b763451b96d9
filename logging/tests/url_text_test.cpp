#include "logging/url_text.h"

#include <gtest/gtest.h>

#include <string>

namespace logging {
namespace {

using namespace std::string_literals;

TEST(UrlText, KeepsWhereALinkPointsAndMasksItsValues) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // A download link's signed query, and a fragment.
      {"http://127.0.0.1:8080/r?token=SECRET", "http://127.0.0.1:8080/r?token=***"},
      {"https://dl.example/f/1.zip?token=SECRET&x=1#frag", "https://dl.example/f/1.zip?token=***&x=***#***"},
      {"https://dl.example/f#SECRET?token=SECRET", "https://dl.example/f#***"},
      // A part without a key is a value; an empty value and empty parts show nothing to hide.
      {"https://h/p?SECRET&empty=&&k=v", "https://h/p?***&empty=&&k=***"},
      {"https://h/p?", "https://h/p?"},
      {"https://h/p#", "https://h/p#"},
      // The user part, also without slashes or with backslashes (read as slashes by browsers).
      {"https://user:SECRET@host:8443/p?a=1", "https://***@host:8443/p?a=***"},
      {"https://us@er:SECRET@host/", "https://***@host/"},
      {"https:user:SECRET@host/", "https:***@host/"},
      {"https:\\\\user:SECRET@host\\p", "https:\\\\***@host\\p"},
      {"https://host/p@q", "https://host/p@q"},
      // Nothing to hide.
      {"https://dl.example/f/1.zip", "https://dl.example/f/1.zip"},
      {"https://host:8443", "https://host:8443"},
      // Text that is not a URL and holds none stays as it is.
      {"not a url?token=secret", "not a url?token=secret"},
      {"", ""},
      {"relative URL without a base", "relative URL without a base"},
      {"Item ID: 5?x", "Item ID: 5?x"},
      {"http:", "http:"},
      {"??##@@", "??##@@"},
      // A link with many keys, and its nested download URLs.
      {"quorvel://itemImport?item_id=1&variation_id=2&order_id=3&dlurl=https%3A%2F%2Fh%2Fr%3Ftoken%3DSECRET"
       "&dlurls[]=https://h/r?token=SECRET&downloadable_filename=a.zip&unknown",
       "quorvel://itemImport?item_id=***&variation_id=***&order_id=***&dlurl=***&dlurls[]=***"
       "&downloadable_filename=***&***"},
      {"  quorvel://itemImport?dlurl=SECRET", "  quorvel://itemImport?dlurl=***"},
      // NUL bytes: inside a value, before the query, inside the scheme's prose neighbour.
      {"https://h/p?token=SEC\0RET"s, "https://h/p?token=***"},
      {"https://h/p\0?token=SECRET"s, "https://h/p\0?token=***"s},
      {"\0https://h/p?token=SECRET"s, "\0https://h/p?token=***"s},
      {"a\0b https://h/?t=SECRET"s, "a\0b https://h/?t=***"s},
      // A percent-encoded "?" is path, not a query; inside a value it is masked with it.
      {"https://h/a%3Fb?token=SECRET", "https://h/a%3Fb?token=***"},
      {"https://h/a%3Fb", "https://h/a%3Fb"},
      {"https://h/p?a=%3Ftoken%3DSECRET", "https://h/p?a=***"},
      // Prose: each URL in it, up to a space, a quotation mark or trailing punctuation.
      {"error sending request for url (https://h/m.json?sig=SECRET): Could not connect",
       "error sending request for url (https://h/m.json?sig=***): Could not connect"},
      {"Download URL is not a valid ZINDO download URL: http://evil/r?token=SECRET",
       "Download URL is not a valid ZINDO download URL: http://evil/r?token=***"},
      {"[DownloadItem { filename: None, url: \"http://h/r?token=SECRET\" }]",
       "[DownloadItem { filename: None, url: \"http://h/r?token=***\" }]"},
      {"{\"images\":[{\"original\":\"https://img/1?sig=SECRET\"}],\"b\":\"https://u:SECRET@h/\"}",
       "{\"images\":[{\"original\":\"https://img/1?sig=***\"}],\"b\":\"https://***@h/\"}"},
      {"see <https://h/?a=SECRET> and https://h/#SECRET.", "see <https://h/?a=***> and https://h/#***."},
      {"at 2026-01-14T12:05:09+09:00 in x?y", "at 2026-01-14T12:05:09+09:00 in x?y"},
  };
  for (const Case& c : cases) {
    const std::string shown = url_text(c.text);
    EXPECT_EQ(shown, c.expected) << c.text;
    EXPECT_EQ(shown.find("SECRET"), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace logging
