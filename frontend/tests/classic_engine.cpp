// The classic engine installed before main() in every test program of the
// front end, as firdesign installs it at its start.
#include "frontend/classic/classic.h"

namespace {

[[maybe_unused]] const bool installed = (firfront::enable_classic_engine(), true);

}  // namespace
