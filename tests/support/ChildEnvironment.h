// The environment handed to a helper started by fork and execve: this process's own,
// less or with some variables changed. Made before fork (the caller has threads);
// `envp` points into `store` and ends with a null pointer.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct TChildEnvironment {
  std::vector<std::string> store;
  std::vector<char*> envp;
};

// Less the variables that would make Debian's /usr/bin/python3 load another
// installation's modules.
TChildEnvironment PythonChildEnvironment();

// This process's environment with each of `set`'s "NAME=value" in place of that
// name's own value.
TChildEnvironment ChildEnvironment(const std::vector<std::string>& set);

}  // namespace testsupport
