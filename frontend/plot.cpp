// Plots of an outcome with cairo: the magnitude in dB with the targets as a
// mask, a zoom of the passband and the impulse response; and the response
// curve for plots drawn elsewhere.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/frontend.h"
#include "frontend/text.h"

namespace firfront {

namespace {

// Frequencies across 0..0.5 enough to show every lobe: a few points per ripple.
std::size_t curve_points(std::size_t taps) {
  // Eight points per tap within fixed limits: 100 taps ask for 800 and get 2048, 1000 taps get
  // 8000, and from 5000 taps on the count stays at 40000, which bounds the cost of a long filter.
  return std::clamp<std::size_t>(8 * taps, 2048, 40000);
}

// Both ends are included. A single point is a itself, which avoids 0 / 0, and n = 0 gives an empty
// vector. Multiplying before dividing makes a sweep from 0 to 0.5 end on exactly 0.5.
std::vector<double> linspace(double a, double b, std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t k = 0; k < n; ++k)
    x[k] = n == 1 ? a : a + (b - a) * static_cast<double>(k) / static_cast<double>(n - 1);
  return x;
}

// Ticks at 1, 2 or 5 times a power of ten, about `want` of them.
std::vector<double> nice_ticks(double lo, double hi, int want) {
  const double span = hi - lo;
  // Written as a negation so that a NaN span stops here too; a zero or negative span would
  // otherwise reach the logarithm below.
  if (!(span > 0)) return {lo};
  const double raw = span / want;
  // The power of ten at or below the raw spacing. For 0 to 24000 with want = 8, raw is 3000 and p
  // is 1000; the first multiple that reaches 3000 is 5, so the step is 5000 and the ticks run 0,
  // 5000, .. 20000. The multiple 2.5 is tried too.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = p;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  std::vector<double> ticks;
  // The slack of 1e-9 steps keeps a tick that rounding puts just outside either end. Adding steps
  // can also leave a tiny remainder where zero is meant, so such a value becomes exactly 0 and is
  // labelled as such.
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

struct Rgb {
  double r, g, b;
};
constexpr Rgb curve_colour{0.05, 0.30, 0.70}, mask_colour{0.85, 0.15, 0.15},
    band_colour{0.93, 0.96, 1.0}, grid_colour{0.86, 0.86, 0.86}, text_colour{0.1, 0.1, 0.1};

// The colour stays in the context until the next call. text_at changes it to the text colour,
// which is why loops that draw both lines and labels set theirs again on each pass.
void set(cairo_t* cr, Rgb c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// One panel: a box in device units and the data ranges it shows.
struct Panel {
  // The top left corner and the size; device y grows downwards.
  double x0, y0, w, h;
  // Each range must have a width above zero before px or py is called, since both divide by it.
  double xmin, xmax, ymin, ymax;
  double px(double x) const { return x0 + (x - xmin) / (xmax - xmin) * w; }
  // Turns the axis over, so that ymax lies at y0. Values are held to one full range beyond either
  // end, which keeps coordinates moderate: with -100 .. 0 shown, -500 is treated as -200 and lands
  // at y0 + 2h. Such points still lie outside the box, so callers that may draw them clip first.
  double py(double y) const {
    return y0 + h -
           (std::clamp(y, ymin - (ymax - ymin), ymax + (ymax - ymin)) - ymin) / (ymax - ymin) * h;
  }
};

// The alignments are fractions of the text's own size: 0 puts its left or top edge at the point,
// 0.5 its centre, 1 its right or bottom edge.
void text_at(cairo_t* cr, const std::string& s, double x, double y, double align_x, double align_y,
             double size, bool bold = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  set(cr, text_colour);
  // Cairo places text by its origin on the baseline, not by the corner of its ink. Taking off the
  // bearings moves the ink box itself to the aligned position.
  cairo_move_to(cr, x - e.width * align_x - e.x_bearing, y - e.height * align_y - e.y_bearing);
  cairo_show_text(cr, s.c_str());
}

std::string tick_label(double v) {
  return format_digits(v, 6);
}

// Grid, frame, tick labels, axis labels and title of a panel.
void draw_axes(cairo_t* cr, const Panel& p, const std::string& title, const std::string& xlabel,
               const std::string& ylabel) {
  const double font = 12;
  cairo_set_line_width(cr, 1);
  // Labels lie 5 units below the box, outside it, so this function must run without the panel's
  // clip in force.
  for (double t : nice_ticks(p.xmin, p.xmax, 8)) {
    set(cr, grid_colour);
    cairo_move_to(cr, p.px(t), p.y0);
    cairo_line_to(cr, p.px(t), p.y0 + p.h);
    cairo_stroke(cr);
    text_at(cr, tick_label(t), p.px(t), p.y0 + p.h + 5, 0.5, 0, font);
  }
  for (double t : nice_ticks(p.ymin, p.ymax, 6)) {
    set(cr, grid_colour);
    cairo_move_to(cr, p.x0, p.py(t));
    cairo_line_to(cr, p.x0 + p.w, p.py(t));
    cairo_stroke(cr);
    text_at(cr, tick_label(t), p.x0 - 6, p.py(t), 1, 0.5, font);
  }
  set(cr, text_colour);
  // The frame comes after the grid, so that it covers grid lines that fall on the box's edges.
  cairo_rectangle(cr, p.x0, p.y0, p.w, p.h);
  cairo_stroke(cr);
  text_at(cr, title, p.x0, p.y0 - 8, 0, 1, font + 2, true);
  text_at(cr, xlabel, p.x0 + p.w / 2, p.y0 + p.h + 24, 0.5, 0, font);
  // The rotation is kept between save and restore, or everything drawn later would be turned as
  // well. After the translation the origin is the label's centre, and a quarter turn makes it read
  // upwards.
  cairo_save(cr);
  cairo_translate(cr, p.x0 - 62, p.y0 + p.h / 2);
  cairo_rotate(cr, -M_PI / 2);
  text_at(cr, ylabel, 0, 0, 0.5, 0.5, font);
  cairo_restore(cr);
}

// Leaves a cairo_save open: every call needs a matching cairo_restore, which also brings back the
// colour, line width and dashes. A clip can only be narrowed within one saved state, so the
// restore is what lifts it.
void clip_to(cairo_t* cr, const Panel& p) {
  cairo_save(cr);
  cairo_rectangle(cr, p.x0, p.y0, p.w, p.h);
  cairo_clip(cr);
}

// Needs y to be at least as long as x. All the points form one path with one stroke, so a dash
// pattern runs on across them instead of starting again at each segment.
void polyline(cairo_t* cr, const Panel& p, const std::vector<double>& x,
              const std::vector<double>& y, Rgb colour, double width) {
  set(cr, colour);
  cairo_set_line_width(cr, width);
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (k == 0)
      cairo_move_to(cr, p.px(x[k]), p.py(y[k]));
    else
      cairo_line_to(cr, p.px(x[k]), p.py(y[k]));
  }
  cairo_stroke(cr);
}

// The desired |D| of band k at normalised f.
double desired_at(const fir::Band& b, double f) {
  // The profile is evaluated with the band's edges beside the frequency. The absolute value lets a
  // negative gain be compared with a magnitude.
  return std::fabs(b.desired.at(f, b.lo, b.hi));
}

// The forbidden zones of the targets: above |D| + d and below |D| - d.  With
// `lines_only_with_gain` the zones of bands with gain are drawn as their
// limits only (at full scale the narrow gap between them would hide the curve).
void draw_mask(cairo_t* cr, const Panel& p, const Outcome& o, bool db, bool lines_only_with_gain) {
  // The spec's bands are in normalised frequency while the panel's x axis is in the request's
  // units, hence the factor fs in each px call below.
  const fir::Spec spec = o.request.spec();
  for (const auto& b : spec.bands) {
    if (!b.target) continue;
    const bool with_gain = desired_at(b, b.lo) != 0 || desired_at(b, b.hi) != 0;
    const auto f = linspace(b.lo, b.hi, 64);
    // One limit at a normalised frequency, the upper for sign +1 and the lower for -1. A limit at
    // or below zero has no value in dB, so it is put one full range under the panel: |D| = 0.5
    // with d = 0.6 gives -0.1 and so leaves nothing forbidden in view.
    auto level = [&](double fn, double sign) {
      const double v = desired_at(b, fn) + sign * *b.target;
      return db ? (v > 0 ? to_db(v) : p.ymin - (p.ymax - p.ymin)) : v;
    };
    for (double sign : {1.0, -1.0}) {
      if (!with_gain && sign < 0) continue;  // nothing lies below a stop band's zero
      // The far side of the zone, one range beyond the panel and equal to the bound in py, so that
      // the clip cuts it off and the fill reaches the panel's border.
      const double edge = sign > 0 ? p.ymax + (p.ymax - p.ymin) : p.ymin - (p.ymax - p.ymin);
      cairo_move_to(cr, p.px(f.front() * o.request.fs), p.py(edge));
      for (double fn : f) cairo_line_to(cr, p.px(fn * o.request.fs), p.py(level(fn, sign)));
      cairo_line_to(cr, p.px(f.back() * o.request.fs), p.py(edge));
      cairo_close_path(cr);
      set(cr, mask_colour, with_gain && lines_only_with_gain ? 0.0 : 0.16);
      // The fill runs even when its alpha is 0, because it also clears the path; without it the
      // closed zone would be stroked with the outline below.
      cairo_fill(cr);
      // The limit is traced a second time on its own, so that the stroke follows only the limit
      // and not the sides of the zone.
      for (std::size_t k = 0; k < f.size(); ++k) {
        const double x = p.px(f[k] * o.request.fs), y = p.py(level(f[k], sign));
        if (k == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      set(cr, mask_colour, 0.9);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    }
  }
}

// The request's bands are already in the axis units, so no factor fs appears here as it does in
// draw_mask. The colour is opaque: call this before the grid and curves or it hides them.
void shade_bands(cairo_t* cr, const Panel& p, const Outcome& o) {
  for (const auto& b : o.request.bands) {
    set(cr, band_colour);
    // At least one device unit wide, so that a very narrow band can still be seen.
    cairo_rectangle(cr, p.px(b.lo), p.y0, std::max(1.0, p.px(b.hi) - p.px(b.lo)), p.h);
    cairo_fill(cr);
  }
}

std::string frequency_label(const DesignRequest& r) {
  return r.fs == 1.0 ? "frequency (normalised: 0.5 = half the sampling rate)" : "frequency (Hz)";
}

// Draws from back to front: band shading, axes, mask, desired response, then the curve. The taps
// must not be empty, which plot() checks.
void magnitude_panel(cairo_t* cr, const Panel& box, const Outcome& o) {
  const auto& r = o.request;
  const auto fn = linspace(0, 0.5, curve_points(o.result.taps.size()));
  const auto resp = fir::response(o.result.taps, r.symmetry(), fn);
  std::vector<double> f(fn.size()), db(fn.size());
  double top = -300;
  for (std::size_t k = 0; k < fn.size(); ++k) {
    f[k] = fn[k] * r.fs;
    db[k] = to_db(resp.magnitude[k]);
    top = std::max(top, db[k]);
  }
  // Down to below the deepest stop band or target, at most 300 dB.
  double deepest = 60;
  // Takes check k for band k, so the verification must hold at least as many bands as the request.
  // An attenuation that is not finite is passed over, as it would spoil the range.
  for (std::size_t k = 0; k < r.bands.size(); ++k) {
    const auto& c = o.verification().bands[k];
    if (std::isfinite(c.attenuation_db)) deepest = std::max(deepest, c.attenuation_db);
    if (r.bands[k].target && r.bands[k].target->kind == Target::Kind::attenuation_db)
      deepest = std::max(deepest, r.bands[k].target->value);
  }
  Panel p = box;
  p.xmin = 0, p.xmax = r.fs / 2;
  // At least 5 dB of headroom, rounded up to a multiple of ten: a top of 0.1 dB gives 10.
  p.ymax = std::ceil((top + 5) / 10) * 10;
  // At least 20 dB below the deepest figure, rounded outwards: 72.3 dB gives -100, while 290 dB
  // would give -310 and is held at -300.
  p.ymin = std::max(-300.0, -std::ceil((deepest + 20) / 10) * 10);
  // This clip is undone before draw_axes, whose labels lie outside the box, and set again for the
  // curves.
  clip_to(cr, p);
  shade_bands(cr, p, o);
  cairo_restore(cr);
  // The legend names only what is drawn: the targets' mask is there when a
  // band has a target.
  const bool targets = std::any_of(r.bands.begin(), r.bands.end(),
                                   [](const UserBand& b) { return b.target.has_value(); });
  draw_axes(cr, p,
            targets ? "magnitude response   (dashed: desired; red: the targets, shaded beyond)"
                    : "magnitude response   (dashed: desired)",
            frequency_label(r), "gain (dB)");
  clip_to(cr, p);
  draw_mask(cr, p, o, true, true);
  // The desired response of each band, dashed.
  const double dash[] = {5, 4};
  cairo_set_dash(cr, dash, 2, 0);
  const fir::Spec spec = r.spec();
  for (const auto& b : spec.bands) {
    const auto bf = linspace(b.lo, b.hi, 64);
    std::vector<double> x, y;
    for (double g : bf) {
      x.push_back(g * r.fs);
      y.push_back(to_db(desired_at(b, g)));
    }
    polyline(cr, p, x, y, Rgb{0.35, 0.35, 0.35}, 1.0);
  }
  // Back to solid lines, or the response curve would be dashed as well.
  cairo_set_dash(cr, nullptr, 0, 0);
  polyline(cr, p, f, db, curve_colour, 1.3);
  cairo_restore(cr);
}

// The bands with gain, in dB when they share one constant gain, else the
// error A - D.
void passband_panel(cairo_t* cr, const Panel& box, const Outcome& o) {
  const auto& r = o.request;
  const fir::Spec spec = r.spec();
  std::vector<std::size_t> pass;
  // A differentiator is always shown as an error, even if its profile is constant.
  bool same_constant = r.type != FilterType::differentiator;
  for (std::size_t k = 0; k < r.bands.size(); ++k) {
    const auto& b = spec.bands[k];
    // Bands that are zero at both edges are left out. A profile of points is kept in any case,
    // since it may have gain between its edges.
    if (desired_at(b, b.lo) == 0 && desired_at(b, b.hi) == 0 &&
        b.desired.kind != fir::Profile::Kind::points)
      continue;
    pass.push_back(k);
    // The index was pushed just above, so pass[0] exists; the first band is compared with itself
    // and the later ones with it, exactly.
    if (b.desired.kind != fir::Profile::Kind::constant ||
        b.desired.lo_value != spec.bands[pass[0]].desired.lo_value)
      same_constant = false;
  }
  Panel p = box;
  // Returns before front() and back() would be called on an empty list. The ranges of 0 to 1 are
  // there only to give the axes a width.
  if (pass.empty()) {
    p.xmin = 0, p.xmax = 1, p.ymin = 0, p.ymax = 1;
    draw_axes(cr, p, "passband", frequency_label(r), "");
    text_at(cr, "no band with gain", p.x0 + p.w / 2, p.y0 + p.h / 2, 0.5, 0.5, 12);
    return;
  }
  // Runs from the first band with gain to the last, which needs the bands in ascending order; a
  // stop band between two of them leaves a gap in the curve.
  p.xmin = r.bands[pass.front()].lo;
  p.xmax = r.bands[pass.back()].hi;
  // A band of no width would make px divide by zero; at fs = 48000 it is widened to 0.048.
  if (p.xmax <= p.xmin) p.xmax = p.xmin + r.fs * 1e-6;
  std::vector<std::vector<double>> xs, ys;
  double lo = std::numeric_limits<double>::infinity(),
         hi = -std::numeric_limits<double>::infinity();
  for (std::size_t k : pass) {
    const auto& b = spec.bands[k];
    const auto fn = linspace(b.lo, b.hi, 800);
    const auto resp = fir::response(o.result.taps, r.symmetry(), fn);
    std::vector<double> x(fn.size()), y(fn.size());
    for (std::size_t j = 0; j < fn.size(); ++j) {
      x[j] = fn[j] * r.fs;
      // In dB the magnitude is enough; the error needs the signed amplitude and the signed desired
      // value, so that its direction is kept.
      y[j] = same_constant ? to_db(resp.magnitude[j])
                           : resp.amplitude[j] - b.desired.at(fn[j], b.lo, b.hi);
      lo = std::min(lo, y[j]), hi = std::max(hi, y[j]);
    }
    // Widens the range to take in the limits, so that they show even when the curve stays far
    // inside them. When d reaches g the lower limit has no dB value, and the lowest point so far
    // stands in and changes nothing.
    if (b.target) {
      const double g = std::fabs(b.desired.lo_value), d = *b.target;
      const double up = same_constant ? to_db(g + d) : d;
      const double down = same_constant ? (g > d ? to_db(g - d) : lo) : -d;
      lo = std::min(lo, down), hi = std::max(hi, up);
    }
    xs.push_back(std::move(x)), ys.push_back(std::move(y));
  }
  // The small minimum keeps ymax above ymin when the curve is perfectly flat.
  const double margin = std::max((hi - lo) * 0.15, 1e-12);
  p.ymin = lo - margin, p.ymax = hi + margin;
  draw_axes(cr, p, same_constant ? "passband (zoom)" : "passband error A - D", frequency_label(r),
            same_constant ? "gain (dB)" : "error");
  clip_to(cr, p);
  if (same_constant) {
    draw_mask(cr, p, o, true, false);
  } else {
    // Around the error the limits are simply +d and -d, so straight lines replace the mask.
    for (std::size_t k : pass) {
      const auto& b = spec.bands[k];
      if (!b.target) continue;
      for (double s : {1.0, -1.0}) {
        set(cr, mask_colour, 0.9);
        cairo_set_line_width(cr, 1.2);
        cairo_move_to(cr, p.px(b.lo * r.fs), p.py(s * *b.target));
        cairo_line_to(cr, p.px(b.hi * r.fs), p.py(s * *b.target));
        cairo_stroke(cr);
      }
    }
  }
  for (std::size_t k = 0; k < xs.size(); ++k) polyline(cr, p, xs[k], ys[k], curve_colour, 1.3);
  cairo_restore(cr);
}

void impulse_panel(cairo_t* cr, const Panel& box, const Outcome& o) {
  const auto& h = o.result.taps;
  Panel p = box;
  // Both start at 0, so that the zero line is in view even if all taps have one sign.
  double lo = 0, hi = 0;
  for (double x : h) lo = std::min(lo, x), hi = std::max(hi, x);
  const double margin = std::max((hi - lo) * 0.1, 1e-12);
  // Half a tap of room at each side: 5 taps span -0.5 .. 4.5. A single tap also gets a range of
  // width 1.
  p.xmin = -0.5, p.xmax = static_cast<double>(h.size()) - 0.5;
  p.ymin = lo - margin, p.ymax = hi + margin;
  draw_axes(cr, p, "impulse response", "tap index", "h[k]");
  clip_to(cr, p);
  set(cr, grid_colour);
  cairo_move_to(cr, p.x0, p.py(0));
  cairo_line_to(cr, p.x0 + p.w, p.py(0));
  cairo_stroke(cr);
  // Up to 200 taps each get a stem and a dot; beyond that one line joins the values.
  const bool stems = h.size() <= 200;
  set(cr, curve_colour);
  cairo_set_line_width(cr, stems ? 1.2 : 1.0);
  for (std::size_t k = 0; k < h.size(); ++k) {
    const double x = p.px(static_cast<double>(k));
    if (stems) {
      cairo_move_to(cr, x, p.py(0));
      cairo_line_to(cr, x, p.py(h[k]));
      // The stroke ends the stem's path; otherwise the arc would be joined to it and filled with
      // it.
      cairo_stroke(cr);
      cairo_arc(cr, x, p.py(h[k]), 2.2, 0, 2 * M_PI);
      cairo_fill(cr);
    } else if (k == 0) {
      cairo_move_to(cr, x, p.py(h[k]));
    } else {
      cairo_line_to(cr, x, p.py(h[k]));
    }
  }
  if (!stems) cairo_stroke(cr);
  cairo_restore(cr);
}

// Paints the white ground first, as it covers the whole surface, then the title and the three
// panels.
void draw(cairo_t* cr, const Outcome& o, double width, double height) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const auto& r = o.request;
  std::string title = filter_type_name(r.type) + ", " + std::to_string(o.result.taps.size()) +
                      " taps, fs = " + format_number(r.fs) + (r.fs == 1.0 ? "" : " Hz");
  const std::string why = failure_reason(o);
  title += why.empty() ? "   PASS" : "   FAIL";
  if (std::isfinite(o.verification().gap))
    title += "   (optimality gap " + format_digits(o.verification().gap, 2) + ")";
  text_at(cr, title, width / 2, 14, 0.5, 0, 15, true);
  const double left = 80, right = 24, gap_x = 90;
  // At 1200 by 900, top_h is 462, the top box is 398 high, and the lower row starts at 546 with
  // boxes 503 wide and 298 high. At the smallest size, 300 by 300, the boxes are still 68 and 28
  // high and 53 wide. The ranges given as 0, 1 are replaced in each panel's own copy.
  const double top_h = (height - 60) * 0.55;
  const Panel top{left, 64, width - left - right, top_h - 64, 0, 1, 0, 1};
  const double row_y = top_h + 84;
  const double half = (width - left - right - gap_x) / 2;
  const Panel zoom{left, row_y, half, height - row_y - 56, 0, 1, 0, 1};
  const Panel imp{left + half + gap_x, row_y, half, height - row_y - 56, 0, 1, 0, 1};
  magnitude_panel(cr, top, o);
  passband_panel(cr, zoom, o);
  impulse_panel(cr, imp, o);
}

// The write callback for all three formats. Cairo may call it many times with pieces of the
// output, so it appends; the closure must point to the string.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The match is case-sensitive and needs a name before the extension: "a.svg" is accepted, while
// "a.SVG" and ".svg" alone are not.
std::optional<PlotFormat> plot_format_from_path(std::string_view path) {
  auto ends_with = [&](std::string_view ext) {
    return path.size() > ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends_with(".svg")) return PlotFormat::svg;
  if (ends_with(".png")) return PlotFormat::png;
  if (ends_with(".pdf")) return PlotFormat::pdf;
  return std::nullopt;
}

std::string plot(const Outcome& o, PlotFormat format, const PlotOptions& options) {
  if (o.refusal || o.result.taps.empty()) return "";
  std::string bytes;
  // The size is in pixels for PNG and in points for SVG and PDF.
  const double w = std::clamp(options.width, 300, 8000), h = std::clamp(options.height, 300, 8000);
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case PlotFormat::png:
      surface =
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
      break;
    case PlotFormat::svg:
      // The surface keeps the address of bytes and may write to it until it is finished, so the
      // string must live that long.
      surface = cairo_svg_surface_create_for_stream(append, &bytes, w, h);
      break;
    case PlotFormat::pdf:
      surface = cairo_pdf_surface_create_for_stream(append, &bytes, w, h);
      break;
  }
  cairo_t* cr = cairo_create(surface);
  // The same text rendering for every format, whatever was drawn before in
  // the process: the fonts cairo resolves on first use are shared process-wide.
  cairo_font_options_t* fonts = cairo_font_options_create();
  cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_subpixel_order(fonts, CAIRO_SUBPIXEL_ORDER_RGB);
  cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fonts, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fonts);
  cairo_font_options_destroy(fonts);
  draw(cr, o, w, h);
  cairo_destroy(cr);
  // PNG is encoded only now, from the completed pixels, and before the finish, after which the
  // surface can no longer be used.
  if (format == PlotFormat::png) cairo_surface_write_to_png_stream(surface, append, &bytes);
  // For SVG and PDF this writes out what is still pending, so bytes is complete only after it.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

Curve response_curve(const Outcome& o, std::size_t points) {
  Curve c;
  if (o.refusal || o.result.taps.empty()) return c;
  // At least two points, so that the curve always has both ends, 0 and half the sampling rate.
  const auto fn = linspace(0, 0.5, std::max<std::size_t>(points, 2));
  const auto resp = fir::response(o.result.taps, o.request.symmetry(), fn);
  for (std::size_t k = 0; k < fn.size(); ++k) {
    c.f.push_back(fn[k] * o.request.fs);
    c.db.push_back(to_db(resp.magnitude[k]));
  }
  return c;
}

}  // namespace firfront
