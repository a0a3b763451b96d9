#pragma once
// Hosts of special URLs with their ASCII forms per UTS #46 as the URL Standard uses it
// (nontransitional, bidi and joiner rules on, no STD3 rules, no hyphen or DNS length checks), or
// the reason they fail. The URL tests check the parse; the link tests check the download-host
// check of each with the download host "dl.example".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace url::test_cases {

struct IdnaHostCase {
  std::string_view what;
  std::string host;                  // as written between "https://" and "/", UTF-8
  std::optional<std::string> ascii;  // the parsed host's text, or none when the parse fails
  std::string_view failure = {};     // the reason when it fails
  url::HostKind kind = url::HostKind::Domain;
};

inline std::vector<IdnaHostCase> idna_host_cases() {
  using url::HostKind;
  namespace r = url::reason;
  const std::string_view idna = r::kIdnaError;
  return {
      // Dots other than U+002E.
      {"ideographic full stop", "dl\u3002example", "dl.example"},
      {"full-width full stop", "dl\uFF0Eexample", "dl.example"},
      {"half-width ideographic full stop", "dl\uFF61example", "dl.example"},
      {"percent-encoded ideographic full stop", "dl%E3%80%82example", "dl.example"},
      {"ideographic full stops in an address", "127\u30020\u30020\u30021", "127.0.0.1", {}, HostKind::Ipv4},
      // Width and case folding.
      {"ASCII capitals", "DL.Example", "dl.example"},
      {"full-width capitals", "\uFF24\uFF2C.example", "dl.example"},
      {"mathematical bold letters", "\U0001D41D\U0001D425.example", "dl.example"},
      {"full-width digits make an address", "\uFF11\uFF12\uFF17.0.0.1", "127.0.0.1", {}, HostKind::Ipv4},
      {"capital U with diaeresis", "M\u00DCNCHEN.de", "xn--mnchen-3ya.de"},
      {"sharp s kept (nontransitional)", "Stra\u00DFe.de", "xn--strae-oqa.de"},
      {"capital sharp s folds to ss", "\u1E9E.de", "ss.de"},
      {"final sigma kept (nontransitional)", "\u03C2", "xn--3xa"},
      {"capital sigma folds", "\u03A3", "xn--4xa"},
      {"dotted capital I", "\u0130", "xn--i-9bb"},
      {"combining diaeresis composes (NFC)", "a\u0308", "xn--4ca"},
      // Ignored code points, and spaces that map to a forbidden one.
      {"soft hyphen", "dl.exa\u00ADmple", "dl.example"},
      {"percent-encoded soft hyphen", "dl.exa%C2%ADmple", "dl.example"},
      {"zero width space", "d\u200Bl.example", "dl.example"},
      {"word joiner", "dl\u2060.example", "dl.example"},
      {"byte order mark", "\uFEFFdl.example", "dl.example"},
      {"variation selector", "dl.example\uFE0F", "dl.example"},
      {"combining grapheme joiner", "d\u034Fl.example", "dl.example"},
      {"nothing but a soft hyphen", "\u00AD", std::nullopt, r::kEmptyHost},
      {"ideographic space", "dl\u3000.example", std::nullopt, r::kInvalidDomainCharacter},
      {"no-break space", "dl\u00A0.example", std::nullopt, r::kInvalidDomainCharacter},
      // Joiners (CheckJoiners).
      {"zero width joiner after a letter", "a\u200Db", std::nullopt, idna},
      {"zero width non-joiner after a letter", "a\u200Cb", std::nullopt, idna},
      {"zero width joiner after a virama", "\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k"},
      // Bidi (CheckBidi).
      {"right-to-left label", "\u05D0\u05D1", "xn--4dbc"},
      {"right-to-left label beside a left-to-right one", "\u05D0.a1", "xn--4db.a1"},
      {"label starting with a digit in a right-to-left name", "1.\u05D0", std::nullopt, idna},
      {"European and Arabic digits in one right-to-left label", "\u0627\u0031\u0662", std::nullopt, idna},
      // Disallowed code points.
      {"digit with full stop (disallowed)", "\u2488", std::nullopt, idna},
      {"replacement character", "a\uFFFDb", std::nullopt, idna},
      {"a byte that is no UTF-8", "a%FFb", std::nullopt, idna},
      {"leading combining mark", "\u0300a", std::nullopt, idna},
      // Punycode both ways.
      {"Punycode kept", "xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
      {"Punycode in capitals", "XN--MNCHEN-3YA.DE", "xn--mnchen-3ya.de"},
      {"Unicode to Punycode", "m\u00FCnchen.de", "xn--mnchen-3ya.de"},
      {"ideographs", "\u65E5\u672C.jp", "xn--wgv71a.jp"},
      {"percent-encoded ideographs", "%E6%97%A5%E6%9C%AC.jp", "xn--wgv71a.jp"},
      {"two Punycode labels", "xn--nxa.xn--nxa", "xn--nxa.xn--nxa"},
      // "xn--" labels at their edges.
      {"bare xn--", "xn--", "xn--"},
      {"bare XN--", "XN--", "xn--"},
      {"bare xn-- as the last label", "dl.xn--", "dl.xn--"},
      {"bare xn-- in full-width letters", "\uFF58\uFF4E\uFF0D\uFF0D", "xn--"},
      {"bare xn-- in a right-to-left name", "\u05D0.xn--", "xn--4db.xn--"},
      {"bare xn-- beside hyphens in the third and fourth places", "ab--\u00FC.xn--", "xn--ab---3ra.xn--"},
      {"bare xn-- beside a bad Punycode label", "xn--.xn--a", std::nullopt, idna},
      {"Punycode of a disallowed code point", "xn--a", std::nullopt, idna},
      {"Punycode of ASCII alone", "xn--zz-", std::nullopt, idna},
      {"Punycode that decodes to an xn-- label", "xn--xn--a-ova", std::nullopt, idna},
      {"xn-- followed by a non-ASCII letter", "xn--\u00FC", std::nullopt, idna},
      {"xn-- followed by what is no Punycode", "xn--ls8h=", std::nullopt, idna},
      {"Punycode beside a bad one", "xn--a.xn--nxa", std::nullopt, idna},
      // No hyphen checks, no DNS lengths.
      {"hyphens at a label's ends", "-dl-.example", "-dl-.example"},
      {"hyphens at both ends beside Unicode", "\u00FC-.-b", "xn----dha.-b"},
      {"hyphens in the third and fourth places", "ab--\u00FC", "xn--ab---3ra"},
      {"empty label", "\u00FC..b", "xn--tda..b"},
      {"label over 63 bytes", std::string(70, 'a') + "\u00FC", "xn--" + std::string(70, 'a') + "-tih"},
  };
}

}  // namespace url::test_cases
