// What a test helper needs to run a helper program as a child by fork and execve.
//
// The environments are made before fork (the caller has threads); `envp` points into
// `store` and ends with a null pointer.
//
// ReadChildLine: one line from the child's output pipe, waiting at most timeoutMs; false
// on timeout or end of file. WaitChild: reaps the child if it ends within timeoutMs
// (true too when it is no longer this process's child to wait for).
#pragma once

#include <sys/types.h>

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
// name's own value, and without the names in `drop`.
TChildEnvironment ChildEnvironment(const std::vector<std::string>& set,
                                   const std::vector<std::string>& drop = {});

bool ReadChildLine(int fd, std::string& line, int timeoutMs);

bool WaitChild(pid_t pid, int timeoutMs);

}  // namespace testsupport
