// design_classic: the design phases of a run, on a specification handed in
// rather than read by the dialogue, in records of the call's own.
#include "design/classic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "console/endrun.h"
#include "console/reads.h"
#include "design/design.h"

namespace remezfir {

namespace {

// Keeps each iteration's deviation; prints nothing.
class Progress final : public ExchangeSink {
 public:
  explicit Progress(std::vector<double>& deviations) : deviations_(deviations) {}
  void deviation(real64 DELTA, Where) override { deviations_.push_back(DELTA); }
  void failure_to_converge(int16, Where) override {}

 private:
  std::vector<double>& deviations_;
};

// The answers of the dialogue, stored as its reads store them.  Returns the
// refusal's text, or nullptr.
const char* take_answers(const ClassicSpec& spec, DRIVER& dr) {
  // Steps 1-6: length, type and number of bands, through the dialogue's
  // checks (held within int16 first: for the checks all values beyond the
  // limits are alike).
  if (spec.length == 0) return "a filter length of 0 ends the classic program: nothing to design";
  dr.NFILT = static_cast<int16>(std::clamp(spec.length, -1, kMaxFilterLength + 1));
  if (check_length(dr) != Refusal::kNone) return refusal_text(Refusal::kLength);
  // The type is checked after the band data, as in the dialogue.
  dr.JTYPE = static_cast<int16>(std::clamp(spec.type, 0, 4));
  if (spec.bands.empty()) return "no band given";
  dr.NBANDS = static_cast<int16>(std::min<std::size_t>(spec.bands.size(), kMaxBands + 1));
  if (check_band_count(dr) != Refusal::kNone) return refusal_text(Refusal::kBandCount);
  // Steps 7-8: the density's free-form read holds an int16.
  if (spec.grid_density > std::numeric_limits<int16>::max())
    return "the grid density must be at most 32767";
  dr.LGRID = spec.grid_density <= 0 ? kDefaultGridDensity : static_cast<int16>(spec.grid_density);
  // Steps 9-10: the band data in the order the dialogue asks for it.
  for (int16 J = 1; J <= dr.NBANDS; J = i16(J + 1)) {
    const ClassicBand& b = spec.bands[static_cast<std::size_t>(J - 1)];
    if (!store_real_field(b.lo, dr.EDGES(i16(2 * J - 1))) ||
        !store_real_field(b.hi, dr.EDGES(i16(2 * J))))
      return "a band edge beyond what the real read accepts";
  }
  for (int16 J = 1; J <= dr.NBANDS; J = i16(J + 1)) {
    const ClassicBand& b = spec.bands[static_cast<std::size_t>(J - 1)];
    if (!store_real_field(b.value, dr.BDES(J)) || !store_real_field(b.weight, dr.BWGT(J)))
      return "a desired value or weight beyond what the real read accepts";
  }
  // Step 11.
  if (check_type(dr) != Refusal::kNone) return refusal_text(Refusal::kType);
  return nullptr;
}

// A held real32 as the result gives it: widened exactly.
double held(real32 v) {
  return static_cast<double>(v);
}

// The figures of a design, in the report's order.  The band deviations are
// taken block by block of four bands, as the report takes them, so that a
// diagnostic among them is the one the report meets first.
void take_figures(Program& p, ClassicResult& r) {
  const DRIVER& dr = p.dr;
  const WORKSPACE& ws = p.ws;
  const int16 N = dr.NFILT;
  r.taps.assign(static_cast<std::size_t>(N), 0.0);
  for (int16 J = 1; J <= ws.NCOS; J = i16(J + 1)) {
    const double h = held(dr.HRESP(J));
    r.taps[static_cast<std::size_t>(J - 1)] = h;
    r.taps[static_cast<std::size_t>(N - J)] = dr.LNEG == 0 ? h : -h;
  }
  if (dr.LNEG == 1 && dr.LODD == 1)
    r.taps[static_cast<std::size_t>(ws.NCOS)] = held(dr.HRESP(dr.NCOSP1));
  for (int16 J = 1; J <= dr.NCOSP1; J = i16(J + 1))
    r.extremal_frequencies.push_back(held(ws.FGRID(ws.IXTR(J))));
  r.deviation = ws.DELTA;
  r.grid_points = ws.NGPTS;

  std::vector<ClassicBandResult> bands;
  for (int16 KFIRST = 1; KFIRST <= dr.NBANDS; KFIRST = i16(KFIRST + 4)) {
    const int16 KLAST = dr.NBANDS < KFIRST + 3 ? dr.NBANDS : i16(KFIRST + 3);
    for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) p.dr.BDEV(K) = band_deviation(p, K);
    for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) {
      bands.push_back({held(dr.EDGES(i16(2 * K - 1))), held(dr.EDGES(i16(2 * K))), held(dr.BDES(K)),
                       held(dr.BWGT(K)), held(dr.BDEV(K)),
                       std::numeric_limits<double>::quiet_NaN()});
      if (dr.JTYPE == 1) bands.back().deviation_db = held(band_deviation_db(dr, K));
    }
  }
  r.bands = std::move(bands);
}

}  // namespace

ClassicResult design_classic(const ClassicSpec& spec) {
  ClassicResult r;
  const auto p = std::make_unique<Program>();
  start_program(*p);
  if (const char* refusal = take_answers(spec, p->dr)) {
    r.refused = true;
    r.refusal = refusal;
    return r;
  }
  set_symmetry(*p);

  // The design runs inside MAIN, as in the program, so that a diagnostic
  // reads as the program's would.
  Tracking& track = p->track;
  Routine routine(track, "MAIN");
  const int main_depth = track.depth();
  try {
    Progress progress(r.iteration_deviations);
    ExchangeEnd end{};
    if (const Refusal refusal = compute_design(*p, progress, end); refusal != Refusal::kNone) {
      r.refused = true;
      r.refusal = refusal_text(refusal);
      return r;
    }
    r.converged = end == ExchangeEnd::kConverged;
    r.stalled = end == ExchangeEnd::kNoGrowth;
    take_figures(*p, r);
  } catch (const RunError& e) {
    const RunError located = track.locate(e);
    track.unwind_to(main_depth);
    char text[512];
    r.diagnostic.assign(text, format_diagnostic(located, text, sizeof text));
    r.diagnostic_code = located.code;
  }
  r.iterations = static_cast<int>(r.iteration_deviations.size());
  return r;
}

}  // namespace remezfir
