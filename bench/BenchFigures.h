#pragma once
// What the benchmarks share: the min and median of a run's timings, and the
// rotated order in which the code path and the plain tool take their turns.
#include <algorithm>
#include <vector>

namespace bench {

struct Figures {
  double min = 0, median = 0;
};

inline Figures Of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// Round r runs ours first when even and the plain tool first when odd.
template <typename Ours, typename Plain>
void Rotated(int r, Ours&& ours, Plain&& plain) {
  if (r % 2) {
    plain();
    ours();
  } else {
    ours();
    plain();
  }
}

}  // namespace bench
