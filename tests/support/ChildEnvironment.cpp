#include "support/ChildEnvironment.h"

extern char** environ;

namespace testsupport {

TChildEnvironment PythonChildEnvironment() {
  TChildEnvironment env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("PYTHONPATH=", 0) == 0 || kv.rfind("PYTHONHOME=", 0) == 0) continue;
    env.store.push_back(std::move(kv));
  }
  for (auto& kv : env.store) env.envp.push_back(kv.data());
  env.envp.push_back(nullptr);
  return env;
}

}  // namespace testsupport
