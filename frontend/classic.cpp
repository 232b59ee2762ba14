// The classic engine behind --engine classic.
#include "frontend/engines.h"

namespace firfront {

OrRefusal<fir::Result> design_classic_engine(const DesignRequest&) {
  return OrRefusal<fir::Result>::refuse(
      "the classic engine is not part of this build: leave \"engine\" out for the modern one");
}

}  // namespace firfront
