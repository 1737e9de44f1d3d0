// Timing of the benchmarks that run under Wine: time per call over a round of
// calls, and the median of rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

template <typename Call>
double MicrosecondsPerCall(int calls, Call&& call) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < calls; ++i) call();
  QueryPerformanceCounter(&end);
  return (end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / calls;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
