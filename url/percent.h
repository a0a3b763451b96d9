#pragma once
// The percent-encode sets of the URL Standard.
#include <string>
#include <string_view>

namespace url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set);
// Appends `bytes`, each byte of the set written as "%XX" (upper-case hex).
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set);

}  // namespace url::detail
