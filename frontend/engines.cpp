// The classic engine as the program installed it, or the refusal of a
// program without it.
#include "frontend/engines.h"

#include <atomic>

namespace firfront {

namespace {

std::atomic<ClassicEngine> classic_engine{nullptr};

}  // namespace

void install_classic_engine(ClassicEngine engine) {
  classic_engine.store(engine);
}

OrRefusal<fir::Result> design_classic_engine(const DesignRequest& request) {
  const ClassicEngine engine = classic_engine.load();
  if (!engine)
    return OrRefusal<fir::Result>::refuse(
        "\"engine\": \"classic\": this program is built without the classic engine (a program "
        "offers it by linking remezfir::frontend_classic and calling "
        "firfront::enable_classic_engine()): give \"engine\": \"modern\", the default");
  return engine(request);
}

}  // namespace firfront
