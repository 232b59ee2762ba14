// design_to_spec(): the shortest filter whose verified design meets every
// band's target.
//
// 1. Weights from the targets (unless the caller keeps its own): band j
//    weighs t_min / t_j, so the design
//    minimises the largest deviation as a fraction of its target, and every
//    target is met exactly when the weighted error is at most t_min.
// 2. The parities the type allows, each a sequence N, N+2, ... on which the
//    optimum's error can only fall: check() tells which one a forced zero
//    rules out.
// 3. On each parity, from the estimate: step by two towards the boundary
//    between failing and passing lengths, doubling the step, then bisect.
//    A length passes when verify() finds every target met on its taps.
// 4. The shorter of the two parities' answers.
#include <algorithm>
#include <map>
#include <string>

#include "fir/fir.h"
#include "fir/policy.h"

namespace fir {

namespace {

using detail::kMaxLength;

struct Trial {
  Result result;
  Verification verification;
  bool pass = false;
};

class Searcher {
 public:
  Searcher(const Spec& weighted, const Options& options, std::vector<std::size_t>& tried)
      : spec_(weighted), options_(options), tried_(tried) {}

  const Trial& at(std::size_t n) {
    auto it = trials_.find(n);
    if (it != trials_.end()) return it->second;
    tried_.push_back(n);
    Spec s = spec_;
    s.length = n;
    Trial t;
    t.result = design(s, options_);
    stopped_ = stopped_ || t.result.stop == Stop::cancelled || t.result.stop == Stop::deadline;
    if (!stopped_ && !t.result.taps.empty()) {
      if (t.result.verification) {
        t.verification = *t.result.verification;
      } else {
        // Designed taps fit their spec: a refusal here is the stop.
        t.verification = verify(t.result.taps, s, options_);
        stopped_ = t.verification.refusal.has_value();
      }
      t.pass = !t.verification.refusal && t.verification.pass;
    }
    last_ = n;
    return trials_.emplace(n, std::move(t)).first->second;
  }

  // Whether the caller's cancel flag, predicate or deadline stopped a
  // design (or its verification), and the length last tried.
  bool stopped() const { return stopped_; }
  std::size_t last() const { return last_; }

  // The smallest passing length of start's parity in [least, cap], or 0.
  std::size_t smallest(std::size_t start, std::size_t least, std::size_t cap) {
    start = std::clamp(start, least, cap);
    std::size_t pass = 0, fail = 0;  // a passing and a failing length, 0 for none yet
    // Between lengths: a design stopped for the caller ends the search.
    if (at(start).pass) {
      pass = start;
      for (std::size_t step = 2; !fail;) {
        if (pass == least) return least;
        const std::size_t n = pass >= least + step ? pass - step : least;
        if (at(n).pass)
          pass = n;
        else
          fail = n;
        step *= 2;
      }
    } else {
      fail = start;
      for (std::size_t step = 2; !pass && !stopped_;) {
        if (fail == cap) return 0;
        const std::size_t n = std::min(fail + step, cap);
        if (at(n).pass)
          pass = n;
        else
          fail = n;
        step *= 2;
      }
    }
    while (pass - fail > 2 && !stopped_) {
      const std::size_t mid = fail + 2 * ((pass - fail) / 4);
      if (at(mid).pass)
        pass = mid;
      else
        fail = mid;
    }
    return stopped_ ? 0 : pass;
  }

 private:
  Spec spec_;
  const Options& options_;
  std::vector<std::size_t>& tried_;
  std::map<std::size_t, Trial> trials_;
  bool stopped_ = false;
  std::size_t last_ = 0;
};

}  // namespace

Spec target_weights(Spec spec) {
  if (spec.bands.empty()) return spec;
  double tightest = *spec.bands.front().target;
  for (const Band& b : spec.bands) tightest = std::min(tightest, *b.target);
  for (Band& b : spec.bands) {
    b.weight = Profile::constant(tightest / *b.target);
    b.weight_over_f = false;
  }
  return spec;
}

Search design_to_spec(const Spec& spec, const Options& options, SearchWeights weights,
                      const Estimate* estimate) {
  Search out;
  out.estimate = estimate ? *estimate : estimate_length(spec);
  if (out.estimate.refusal) {
    out.refusal = out.estimate.refusal;
    return out;
  }

  // Step 1.
  const Spec weighted = weights == SearchWeights::from_targets ? target_weights(spec) : spec;
  out.spec = weighted;

  // Step 2: a parity is allowed when check() accepts a long filter of it.
  // The search goes to four times the estimate, never beyond kMaxLength.
  if (out.estimate.length > kMaxLength) {
    out.refusal = "the estimated length, " + std::to_string(out.estimate.length) +
                  " taps, is beyond the " + std::to_string(kMaxLength) +
                  " this search designs: loosen a target or widen a transition band";
    return out;
  }
  const std::size_t cap = std::min(
      std::max<std::size_t>(detail::kSearchReach * out.estimate.length + detail::kSearchMargin,
                            detail::kSearchLeast),
      kMaxLength - 1);
  std::vector<std::size_t> parities;
  std::optional<std::string> fault;
  for (std::size_t probe : {cap | 1, (cap | 1) + 1}) {
    Spec s = weighted;
    s.length = probe;
    const auto f = check(s);
    if (f)
      fault = f;
    else
      parities.push_back(probe % 2);
  }
  if (parities.empty()) {
    out.refusal = fault;
    return out;
  }

  // Step 3.
  Searcher searcher(weighted, options, out.tried);
  std::size_t best = 0;
  for (std::size_t parity : parities) {
    if (searcher.stopped()) break;
    std::size_t least = parity == 1 ? 1 : 2;
    if (spec.symmetry == Symmetry::antisymmetric && parity == 1) least = 3;
    std::size_t start = std::max(out.estimate.length, least);
    if (start % 2 != parity) ++start;
    const std::size_t top = cap % 2 == parity ? cap : cap + 1;
    const std::size_t n = searcher.smallest(start, least, top);
    // Step 4.
    if (n != 0 && (best == 0 || n < best)) best = n;
  }
  if (searcher.stopped()) {
    // The design the stop came in, as it stopped.
    out.result = searcher.at(searcher.last()).result;
    return out;
  }
  if (best == 0) {
    out.refusal = "no length up to " + std::to_string(cap + 1) +
                  " taps meets every target: loosen a target or widen a transition band";
    return out;
  }
  const Trial& chosen = searcher.at(best);
  out.found = true;
  out.spec.length = best;
  out.result = chosen.result;
  out.verification = chosen.verification;
  return out;
}

}  // namespace fir
