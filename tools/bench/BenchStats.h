#pragma once
// Min, median and max of a figure over a benchmark's runs.

#include <algorithm>
#include <vector>

namespace zuvo::tools {

struct Stats {
  double min = 0, median = 0, max = 0;
};

inline Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

}  // namespace zuvo::tools
