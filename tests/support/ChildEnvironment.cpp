#include "support/ChildEnvironment.h"

#include <algorithm>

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

TChildEnvironment ChildEnvironment(const std::vector<std::string>& set) {
  TChildEnvironment env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('=')) + "=";
    if (std::any_of(set.begin(), set.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; })) continue;
    env.store.push_back(std::move(kv));
  }
  env.store.insert(env.store.end(), set.begin(), set.end());
  for (auto& kv : env.store) env.envp.push_back(kv.data());
  env.envp.push_back(nullptr);
  return env;
}

}  // namespace testsupport
