// The design report: banner, filter type and length, taps, band table,
// extremal frequencies.  Every line's first character is its carriage control.
#include "console/fields.h"
#include "design/design.h"

namespace remezfir {

namespace {

constexpr std::string_view kStars70 =
    "**********************************************************************";

void write_banner(const DRIVER& dr, Console& con) {
  con.PUTREC(Record("1").add(kStars70));
  con.PUTREC("");
  con.PUTREC(Record().blanks(15).add("FINITE IMPULSE RESPONSE (FIR)"));
  con.PUTREC(Record().blanks(13).add("LINEAR PHASE DIGITAL FILTER DESIGN"));
  con.PUTREC(Record().blanks(17).add("REMEZ EXCHANGE ALGORITHM"));
  con.PUTREC("");
  if (dr.JTYPE == 1) con.PUTREC(Record().blanks(22).add("BANDPASS FILTER"));
  if (dr.JTYPE == 2) con.PUTREC(Record().blanks(22).add("DIFFERENTIATOR"));
  if (dr.JTYPE == 3) con.PUTREC(Record().blanks(20).add("HILBERT TRANSFORMER"));
  con.PUTREC("");
  Record length;
  length.blanks(20).add("FILTER LENGTH = ");
  put_int(length, dr.NFILT, 3);
  con.PUTREC(length);
  con.PUTREC("");
}

void write_taps(const Program& p, Console& con) {
  const DRIVER& dr = p.dr;
  con.PUTREC(Record().blanks(15).add("***** IMPULSE RESPONSE *****"));
  for (int16 J = 1; J <= p.ws.NCOS; J = i16(J + 1)) {
    Record rec;
    rec.blanks(13).add("H(");
    put_int(rec, J, 2);
    rec.add(") = ");
    put_exp(rec, dr.HRESP(J), 15, 8);
    rec.add(dr.LNEG == 0 ? " = H(" : " = -H(");
    put_int(rec, i16(dr.NFILT + 1 - J), 3);
    rec.add(")");
    con.PUTREC(rec);
  }
  if (dr.LNEG == 1 && dr.LODD == 1) {
    Record centre;
    centre.blanks(13).add("H(");
    put_int(centre, dr.NCOSP1, 2);
    centre.add(") =  0.0");
    con.PUTREC(centre);
  }
}

// One row of the band table: its 17-column label, then a 14/7 field per band.
void write_band_row(Console& con, std::string_view label, const Table<real32, kMaxBands>& values,
                    int16 KFIRST, int16 KLAST) {
  Record rec;
  rec.add(label);
  for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) put_fixed(rec, values(K), 14, 7);
  con.PUTREC(rec);
}

void write_extremal_frequencies(Program& p, Console& con) {
  WORKSPACE& ws = p.ws;
  const int16 NREF = p.dr.NCOSP1;
  // IXTR ascends, so each source cell is read before it is overwritten.
  for (int16 J = 1; J <= NREF; J = i16(J + 1)) ws.FGRID(J) = ws.FGRID(ws.IXTR(J));
  con.PUTREC("");
  con.PUTREC("  EXTREMAL FREQUENCIES--MAXIMA OF THE ERROR CURVE");
  for (int16 first = 1; first <= NREF; first = i16(first + 5)) {
    Record rec("  ");
    for (int16 J = first; J <= NREF && J < first + 5; J = i16(J + 1))
      put_fixed(rec, ws.FGRID(J), 12, 7);
    con.PUTREC(rec);
  }
}

}  // namespace

// The deviation of band K (report): the final deviation over the band's
// weight.  A weight of zero raises the divide-by-zero diagnostic, a level of
// zero or less the logarithm's; both diagnostics show their statement's line,
// as the golden transcripts record it: keep the statements of these two
// functions on their lines.
real32 band_deviation(const Program& p, int16 K) {
  return r32(xdiv(wide(p.ws.DELTA), wide(p.dr.BWGT(K))));
}

// In decibels, from the deviation BDEV(K): the sum, the logarithm and the
// product each stored in real32.
real32 band_deviation_db(const DRIVER& dr, int16 K) {
  const real32 level = r32(wide(dr.BDES(K)) + wide(dr.BDEV(K)));
  return r32(20.0L * wide(xlog10_32(level)));
}

namespace {

void write_band_block(Program& p, Console& con, int16 KFIRST, int16 KLAST) {
  DRIVER& dr = p.dr;
  con.PUTREC("");
  Record header;
  header.blanks(24);
  for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) {
    header.add(dr.LABEL[0]).add(dr.LABEL[2]).add(dr.LABEL[4]).add(dr.LABEL[6]);
    put_int(header, K, 3);
    header.blanks(7);
  }
  con.PUTREC(header);

  Record lower("  LOWER BAND EDGE"), upper("  UPPER BAND EDGE");
  for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) {
    put_fixed(lower, dr.EDGES(i16(2 * K - 1)), 14, 7);
    put_fixed(upper, dr.EDGES(i16(2 * K)), 14, 7);
  }
  con.PUTREC(lower);
  con.PUTREC(upper);
  write_band_row(con, dr.JTYPE != 2 ? "  DESIRED VALUE  " : "  DESIRED SLOPE  ", dr.BDES, KFIRST,
                 KLAST);
  write_band_row(con, "  WEIGHTING      ", dr.BWGT, KFIRST, KLAST);

  for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) dr.BDEV(K) = band_deviation(p, K);
  write_band_row(con, "  DEVIATION      ", dr.BDEV, KFIRST, KLAST);

  if (dr.JTYPE == 1) {
    for (int16 K = KFIRST; K <= KLAST; K = i16(K + 1)) dr.BDEV(K) = band_deviation_db(dr, K);
    write_band_row(con, "  DEVIATION IN DB", dr.BDEV, KFIRST, KLAST);
  }
}

}  // namespace

void write_report(Program& p, Console& con) {
  write_banner(p.dr, con);
  write_taps(p, con);
  for (int16 KFIRST = 1; KFIRST <= p.dr.NBANDS; KFIRST = i16(KFIRST + 4)) {
    int16 KLAST = i16(KFIRST + 3);
    if (p.dr.NBANDS < KLAST) KLAST = p.dr.NBANDS;
    write_band_block(p, con, KFIRST, KLAST);
  }
  write_extremal_frequencies(p, con);
  con.PUTREC("");
  con.PUTREC(Record(" ").add(kStars70));
  con.PUTREC("1");
}

}  // namespace remezfir
