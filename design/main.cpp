// remezfir: the console program on the process's standard streams.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "design/design.h"
#include "remezfir_version.h"

namespace {

class FdSource : public remezfir::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  int next() override {
    if (pos_ == len_) {
      if (eof_) return -1;
      ssize_t n;
      do n = ::read(fd_, buf_, sizeof buf_);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {  // the end of the stream, or a stream that cannot be read
        eof_ = true;
        return -1;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }

 private:
  int fd_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

class FdSink : public remezfir::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write(const char* data, size_t n) override {
    const ssize_t w = ::write(fd_, data, n);
    return w < 0 ? -static_cast<long>(errno) : static_cast<long>(w);
  }

 private:
  int fd_;
};

constexpr const char* kUsage =
    "Usage: remezfir [--help | --version]\n"
    "\n"
    "Designs a linear-phase FIR filter by the Remez exchange algorithm: a filter\n"
    "length of 3 to 128 taps, a type (1 multiple-band filter, 2 differentiator,\n"
    "3 Hilbert transformer), up to 10 bands with their edges (0.5 is half the\n"
    "sampling rate), desired values and weights; then it asks for the next filter.\n"
    "\n"
    "The answers are read from standard input, one per line, typed at the prompts\n"
    "or from a file (remezfir < answers.in); the dialogue and the report go to\n"
    "standard output with CR LF line ends.\n"
    "\n"
    "How numbers are read: the first 20 columns of a line hold one number, and a\n"
    "blank inside it counts as the digit 0 (\"32  taps\" is rejected, \"32  \" is\n"
    "3200); a comma ends the number; an empty line is 0. The grid density is an\n"
    "integer item, blanks around it allowed (0 gives the default of 16). A filter\n"
    "length of 0 ends the session, but the type and band count are still asked\n"
    "for: an answer file ends with three lines of 0.\n"
    "\n"
    "Examples: the answer files in the examples/ folder of the sources\n"
    "(lowpass32.in, bandpass.in, differ31.in, hilbert.in); see also remezfir(1).\n"
    "\n"
    "Exit status: 0 after a filter length of 0; 1 after a refused specification\n"
    "(the ERROR IN INPUT DATA line), after a run-time diagnostic (a bad number,\n"
    "the end of the input, an arithmetic failure, an output that refuses the\n"
    "report), and for an unknown argument.\n";

// --help and --version, each alone; anything else is refused with one line
// on standard error.  Returns the exit status.
int answer_arguments(int argc, char** argv) {
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::fputs("remezfir " REMEZFIR_VERSION "\n", stdout);
    return 0;
  }
  // The argument named: the first unknown one, or the second of two known.
  const char* refused = argc > 2 ? argv[2] : argv[1];
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a != "--help" && a != "--version") {
      refused = argv[i];
      break;
    }
  }
  std::fprintf(stderr,
               "remezfir: unexpected argument '%s' (usage: remezfir [--help | --version])\n",
               refused);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return answer_arguments(argc, argv);
  // A reader that closes the pipe must not kill the program: the refused
  // write ends the run with a diagnostic instead.
  std::signal(SIGPIPE, SIG_IGN);
  FdSource in(0);
  FdSink out(1), err(2);
  return remezfir::run_program(in, out, &err);
}
