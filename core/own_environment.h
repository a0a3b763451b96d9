#pragma once
// Settings this process puts into its own environment for the libraries it runs (how the window
// renders without a GPU). The programs it starts for the user, a browser or a file manager, must
// not inherit them: they make their own choice.
#include <string>
#include <vector>

namespace core::own_environment {

// Sets `name` to `value` unless the environment has it already (whoever set it keeps their
// choice); true when it was set here. Call it before other threads read the environment.
bool set_unless_present(const char* name, const char* value);

// The names set here, which a child's environment leaves out.
std::vector<std::string> names();

}  // namespace core::own_environment
