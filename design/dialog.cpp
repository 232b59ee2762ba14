// Specification dialogue and validation: the first phase of a design run.
#include "base/track.h"
#include "console/fields.h"
#include "design/design.h"

namespace remezfir {

void ERROR(Tracking& track, Console& con) {
  Routine routine(track, "ERROR");
  con.PUTREC(" ************ ERROR IN INPUT DATA **********");
}

namespace {

// Open prompt: the text, a number in an integer field of width w, the tail.
void prompt_numbered(Console& con, const char* text, int16 number, int w, const char* tail) {
  Record rec;
  rec.add(text);
  put_int(rec, number, w);
  rec.add(tail);
  con.PUTOPN(rec);
}

}  // namespace

void refuse_specification(Tracking& track, Console& con) {
  ERROR(track, con);
  STOPRN(1);
}

void read_specification(Program& p, Console& con) {
  DRIVER& dr = p.dr;
  Tracking& track = p.track;
  real32 RBUF;

  // Steps 1-3: the three line prompts, each answer truncated to an int16.
  con.PUTLIN("NFILT: FILTER LENGTH IN SAMPLES");
  RBUF = con.GETREA();
  dr.NFILT = to_i16(wide(RBUF));
  con.PUTLIN("JTYPE: TYPE OF FILTER 1,2,3");
  RBUF = con.GETREA();
  dr.JTYPE = to_i16(wide(RBUF));
  con.PUTLIN("NBANDS: NUMBER OF BANDS IN FILTER (2)");
  RBUF = con.GETREA();
  dr.NBANDS = to_i16(wide(RBUF));

  // Steps 4-6: the end of the program, the length check, the band default.
  if (dr.NFILT == 0) STOPRN(0);
  if (check_length(dr) != Refusal::kNone) refuse_specification(track, con);
  if (dr.NBANDS <= 0) dr.NBANDS = 1;
  if (check_band_count(dr) != Refusal::kNone) refuse_specification(track, con);

  // Steps 7-8: grid density; a null answer keeps the previous design's value.
  con.PUTOPN(Record(" ENTER LGRID (NORMALLY 0) > "));
  con.GETINT(dr.LGRID);
  if (dr.LGRID <= 0) dr.LGRID = kDefaultGridDensity;

  // Step 9: band edges.
  const int16 NEDGES = i16(2 * dr.NBANDS);
  for (int16 J = 1; J <= NEDGES; J = i16(J + 1)) {
    prompt_numbered(con, " EDGE VALUE ", J, 2, ">");
    dr.EDGES(J) = con.GETREA();
  }
  // Step 10: desired value and weight of each band.
  for (int16 J = 1; J <= dr.NBANDS; J = i16(J + 1)) {
    prompt_numbered(con, " BAND =", J, 3, " DESIRED RESPONSE ABS>");
    dr.BDES(J) = con.GETREA();
    prompt_numbered(con, " BAND =", J, 3, " DESIRED WEIGHTING>");
    dr.BWGT(J) = con.GETREA();
  }

  // Step 11: the filter type is checked only after all band data.
  if (check_type(dr) != Refusal::kNone) refuse_specification(track, con);

  // Steps 12-14.
  set_symmetry(p);
}

void set_symmetry(Program& p) {
  DRIVER& dr = p.dr;
  // Steps 12-14: symmetry flags and the number of cosine functions.
  dr.LNEG = 1;
  if (dr.JTYPE == 1) dr.LNEG = 0;
  dr.LODD = i16(dr.NFILT - i16(2 * (dr.NFILT / 2)));
  p.ws.NCOS = i16(dr.NFILT / 2);
  if (dr.LODD == 1 && dr.LNEG == 0) p.ws.NCOS = i16(p.ws.NCOS + 1);
}

Refusal check_length(const DRIVER& dr) {
  return dr.NFILT > dr.LMAXF || dr.NFILT < 3 ? Refusal::kLength : Refusal::kNone;
}

Refusal check_band_count(const DRIVER& dr) {
  // The band tables hold kMaxBands bands.
  return dr.NBANDS > kMaxBands ? Refusal::kBandCount : Refusal::kNone;
}

Refusal check_type(const DRIVER& dr) {
  return dr.JTYPE <= 0 || dr.JTYPE > 3 ? Refusal::kType : Refusal::kNone;
}

const char* refusal_text(Refusal r) {
  switch (r) {
    case Refusal::kNone:
      return "";
    case Refusal::kLength:
      return "the filter length must be 3 to 128";
    case Refusal::kBandCount:
      return "at most 10 bands";
    case Refusal::kType:
      return "the filter type must be 1 (multiple band), 2 (differentiator) or 3 (Hilbert)";
    case Refusal::kGridFull:
      return "the dense grid would need more than 1045 points";
    case Refusal::kGridShort:
      return "the dense grid has fewer points than the filter has cosine functions plus one";
  }
  return "";
}

}  // namespace remezfir
