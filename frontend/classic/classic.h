// The classic engine behind "engine": "classic": the remezfir program's own
// design under the front end's requests, in a library of its own
// (remezfir::frontend_classic), so that a program on the front-end library
// links the classic program only when it offers that engine.
#pragma once

namespace firfront {

// Makes run() design the requests with "engine": "classic" on the classic
// engine, in this whole process.  A program that offers the
// engine calls it once, before its first design; without it, such a request
// is refused with the reason.
void enable_classic_engine();

}  // namespace firfront
