// Impulse response assembly: the stored half of the taps from the cosine
// coefficients, by symmetry case.  Each right-hand side is evaluated in
// extended precision in the order written and rounded once into HRESP.
#include "design/design.h"

namespace remezfir {

void assemble_taps(Program& p) {
  // A(i): ACOEF(i) widened to extended precision.
  const auto A = [&ACOEF = p.ws.ACOEF](int16 i) { return wide(ACOEF(i)); };
  Table<real32, kMaxCoef>& H = p.dr.HRESP;
  const int16 N = p.ws.NCOS;

  if (p.dr.LNEG == 0) {
    if (p.dr.LODD == 1) {
      // Odd length, symmetric: cell N is the centre tap.
      for (int16 J = 1; J <= p.dr.NCOSM1; J = i16(J + 1)) H(J) = r32(0.5L * A(i16(N + 1 - J)));
      H(N) = p.ws.ACOEF(1);
    } else {
      // Even length, symmetric.
      H(1) = r32(0.25L * A(N));
      for (int16 J = 2; J <= p.dr.NCOSM1; J = i16(J + 1))
        H(J) = r32(0.25L * (A(i16(N + 1 - J)) + A(i16(N + 2 - J))));
      H(N) = r32(0.5L * A(1) + 0.25L * A(2));
    }
  } else if (p.dr.LODD == 1) {
    // Odd length, antisymmetric: for N = 1 and 2 the later steps overwrite
    // cells of the earlier ones; cell N+1, the centre, is zero.
    H(1) = r32(0.25L * A(N));
    if (N >= 2) H(2) = r32(0.25L * A(i16(N - 1)));
    for (int16 J = 3; J <= p.dr.NCOSM1; J = i16(J + 1))
      H(J) = r32(0.25L * (A(i16(N + 1 - J)) - A(i16(N + 3 - J))));
    H(N) = r32(0.5L * A(1) - 0.25L * A(3));
    H(p.dr.NCOSP1) = 0.0f;
  } else {
    // Even length, antisymmetric.
    H(1) = r32(0.25L * A(N));
    for (int16 J = 2; J <= p.dr.NCOSM1; J = i16(J + 1))
      H(J) = r32(0.25L * (A(i16(N + 1 - J)) - A(i16(N + 2 - J))));
    H(N) = r32(0.5L * A(1) - 0.25L * A(2));
  }
}

}  // namespace remezfir
