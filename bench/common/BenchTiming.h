// Timing for the benchmarks: each reports the best of a few runs, which
// keeps scheduler noise out of the ratios they print.
#ifndef OX_BENCH_BENCHTIMING_H
#define OX_BENCH_BENCHTIMING_H

#include <algorithm>
#include <chrono>

namespace oxbench {

template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double Best(F&& f, int runs = 5) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(f));
  return best;
}

// Best time of `timed` over runs, each after an untimed `prepare` and
// followed by an untimed `finish` (releasing what the run built).
template <class P, class T, class F>
double BestTimed(P&& prepare, T&& timed, F&& finish, int runs = 7) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    prepare();
    best = std::min(best, Seconds(timed));
    finish();
  }
  return best;
}

}  // namespace oxbench

#endif  // OX_BENCH_BENCHTIMING_H
