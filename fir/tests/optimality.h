// An independent check of designed taps: the amplitude evaluated from the
// taps themselves in extended precision, the weighted error scanned densely
// over every band with each peak refined, and the certified gap E / L - 1 of
// the alternation theorem from those peaks.  Nothing here uses the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

#include "fir/fir.h"

namespace fir::testing {

// A(f) of symmetric or antisymmetric taps, H = e^{-jw(N-1)/2} A (times j for
// antisymmetric taps), summed outward from the centre with the angle advanced
// by an extended-precision rotation.
inline long double amplitude(const std::vector<double>& h, Symmetry s, double f) {
  const std::size_t N = h.size();
  const long double w = 2.0L * std::numbers::pi_v<long double> * f;
  const bool odd = N % 2 == 1;
  const std::size_t half = N / 2;  // taps before the centre
  // Term m pairs h[half - m] (before) with its mirror; its angle is m w for
  // odd N, (m - 1/2) w for even N.
  long double c = odd ? std::cos(w) : std::cos(0.5L * w);
  long double sn = odd ? std::sin(w) : std::sin(0.5L * w);
  const long double cw = std::cos(w), sw = std::sin(w);
  long double a = (odd && s == Symmetry::symmetric) ? h[half] : 0.0L;
  for (std::size_t m = 1; m <= half; ++m) {
    const long double t = 2.0L * h[half - m];
    a += s == Symmetry::symmetric ? t * c : t * sn;
    const long double c2 = c * cw - sn * sw;
    sn = sn * cw + c * sw;
    c = c2;
  }
  return a;
}

struct Peak {
  double f;
  long double e;
};

struct Optimality {
  long double E = 0.0L, L = 0.0L;
  double gap = 0.0;
  std::vector<Peak> peaks;
};

inline long double weighted_error(const std::vector<double>& h, const Spec& spec, const Band& b,
                                  double f) {
  long double w = b.weight.at(f, b.lo, b.hi);
  if (b.weight_over_f) w /= f;
  return w * (amplitude(h, spec.symmetry, f) - b.desired.at(f, b.lo, b.hi));
}

// The largest t such that the peaks with |e| >= t alternate at least
// `needed` times.
inline long double lower_bound(const std::vector<Peak>& peaks, std::size_t needed) {
  const auto alternations = [&](long double t) {
    std::size_t count = 0;
    int sign = 0;
    for (const Peak& p : peaks) {
      if (std::fabs(p.e) < t) continue;
      const int s = p.e > 0 ? 1 : -1;
      if (s != sign) ++count, sign = s;
    }
    return count;
  };
  std::vector<long double> levels;
  for (const Peak& p : peaks) levels.push_back(std::fabs(p.e));
  std::sort(levels.begin(), levels.end());
  std::size_t lo = 0, hi = levels.size();  // alternations(levels[lo]) >= needed
  if (levels.empty() || alternations(levels[0]) < needed) return 0.0L;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (alternations(levels[mid]) >= needed)
      lo = mid;
    else
      hi = mid;
  }
  return levels[lo];
}

// A few units of double precision times sum |h| and the largest weight,
// relative to E: gaps below it cannot be told from the optimum.
inline double roundoff_floor(const std::vector<double>& h, const Spec& spec, long double E) {
  long double sum = 0.0L;
  for (double t : h) sum += std::fabs(t);
  double wmax = 0.0;
  for (const Band& b : spec.bands) {
    for (double f : {b.lo, b.hi}) {
      double w = b.weight.at(f, b.lo, b.hi);
      if (b.weight_over_f) w = w * 2.0 * std::numbers::pi;  // W Q, finite where Q vanishes
      wmax = std::max(wmax, w);
    }
  }
  return static_cast<double>(8.0L * std::numeric_limits<double>::epsilon() * sum * wmax / E);
}

inline Optimality optimality(const std::vector<double>& h, const Spec& spec, std::size_t needed) {
  Optimality out;
  const double step = 1.0 / (32.0 * static_cast<double>(std::max<std::size_t>(h.size(), 8)));
  for (const Band& b : spec.bands) {
    const std::size_t band_begin = out.peaks.size();
    double lo = b.lo, hi = b.hi;
    if (b.weight_over_f && lo == 0.0) lo = 1e-9;
    const auto e = [&](double f) { return weighted_error(h, spec, b, f); };
    const std::size_t count =
        hi > lo
            ? std::max<std::size_t>(64, static_cast<std::size_t>(std::ceil((hi - lo) / step)) + 1)
            : 1;
    std::vector<double> fs(count);
    std::vector<long double> es(count);
    for (std::size_t i = 0; i < count; ++i) {
      fs[i] = i + 1 == count
                  ? hi
                  : lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(count - 1);
      es[i] = e(fs[i]);
    }
    // Golden section on s e over [a, c], never below `floor_e` (a sample's).
    const auto section = [&](double a, double c, long double s, long double floor_e) {
      const double r = 0.3819660112501051;
      double x1 = a + r * (c - a), x2 = c - r * (c - a);
      long double g1 = s * e(x1), g2 = s * e(x2);
      for (int k = 0; k < 60 && c - a > 1e-17; ++k) {
        if (g1 > g2) {
          c = x2, x2 = x1, g2 = g1;
          x1 = a + r * (c - a), g1 = s * e(x1);
        } else {
          a = x1, x1 = x2, g1 = g2;
          x2 = c - r * (c - a), g2 = s * e(x2);
        }
      }
      const double fm = 0.5 * (a + c);
      long double em = e(fm);
      if (s * floor_e > s * em) em = floor_e;
      out.peaks.push_back({fm, em});
    };
    out.peaks.push_back({fs[0], es[0]});
    // A peak may turn within a grid step of an edge, of the edge's sign.
    if (count > 1) section(fs[0], fs[1], es[0] >= 0 ? 1.0L : -1.0L, es[0]);
    for (std::size_t i = 1; i + 1 < count; ++i) {
      const long double s = es[i] >= 0 ? 1.0L : -1.0L;
      if (!(s * es[i] >= s * es[i - 1] && s * es[i] >= s * es[i + 1])) continue;
      section(fs[i - 1], fs[i + 1], s, es[i]);
    }
    if (count > 1) {
      section(fs[count - 2], fs[count - 1], es[count - 1] >= 0 ? 1.0L : -1.0L, es[count - 1]);
      out.peaks.push_back({fs[count - 1], es[count - 1]});
    }
    // The break points of profiles given as points: the error may peak at
    // a corner, which the golden section of a bracket around it need not
    // settle on.
    for (const Profile* pr : {&b.desired, &b.weight})
      for (const auto& pt : pr->points)
        if (pt[0] > lo && pt[0] < hi) out.peaks.push_back({pt[0], e(pt[0])});
    std::sort(out.peaks.begin() + static_cast<std::ptrdiff_t>(band_begin), out.peaks.end(),
              [](const Peak& l, const Peak& r) { return l.f < r.f; });
  }
  for (const Peak& p : out.peaks) out.E = std::max(out.E, std::fabs(p.e));
  out.L = lower_bound(out.peaks, needed);
  out.gap = out.L > 0 ? static_cast<double>(out.E / out.L - 1.0L)
                      : std::numeric_limits<double>::infinity();
  return out;
}

}  // namespace fir::testing
