// remezfir: the console program on the process's standard streams.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "design/design.h"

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

}  // namespace

int main() {
  // A reader that closes the pipe must not kill the program: the refused
  // write ends the run with a diagnostic instead.
  std::signal(SIGPIPE, SIG_IGN);
  FdSource in(0);
  FdSink out(1), err(2);
  return remezfir::run_program(in, out, &err);
}
