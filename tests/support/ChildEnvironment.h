// The environment handed to a Python helper started by fork and execve: this process's
// own, less the variables that would make Debian's /usr/bin/python3 load another
// installation's modules. Made before fork (the caller has threads); `envp` points into
// `store` and ends with a null pointer.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct TChildEnvironment {
  std::vector<std::string> store;
  std::vector<char*> envp;
};

TChildEnvironment PythonChildEnvironment();

}  // namespace testsupport
