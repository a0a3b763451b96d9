#pragma once
// The diagnostic form of an operating-system error, used where an error text carries the error's
// kind and code as well as its message: Os { code: 2, kind: NotFound, message: "No such file or
// directory" }.
#include <string>
#include <string_view>

namespace file::io_error {

// The kind of an errno value, as a name (NotFound, PermissionDenied, ...; Uncategorized otherwise).
std::string_view kind_name(int errnum);
std::string diagnostic(int errnum);

}  // namespace file::io_error
