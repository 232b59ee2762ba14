/*
 * Starts a program in a child process, feeds it its input, gathers what it writes and how it
 * ended, and turns byte strings into forms a test can compare. A run uses two forks: one becomes
 * the program, the other writes the input, while the parent reads the output and then reaps both.
 * The text helpers are independent of a run: one blanks the parts of a transcript that may vary,
 * another reports where two strings part.
 */
#include "tests/runbin.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace remezfir::testing {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome run_binary(const std::string& binary, const std::string& input, RunSetup setup) {
  Outcome o;
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return o;
  if (setup.close_after != nullptr) fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
  // A file, unlike a pipe, cannot fill up and block the program, so standard error can wait until
  // the run is over.
  std::FILE* err_file = std::tmpfile();
  if (err_file == nullptr) return o;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    if (setup.stdout_path != nullptr)
      dup2(open(setup.stdout_path, O_WRONLY), 1);
    else
      dup2(out_pipe[1], 1);
    dup2(fileno(err_file), 2);
    // If the program kept its copy of the input pipe's write end, it would never see end of input.
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    signal(SIGPIPE, SIG_DFL);  // the program must protect itself
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // Until every write end is closed, the read loop below gets no end of file; closing before the
  // second fork keeps the feeder from inheriting one.
  close(out_pipe[1]);
  const pid_t feeder = fork();
  if (feeder == 0) {
    signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(in_pipe[1]);
  char buf[65536];
  // Reading to close after a marker, a small piece at a time: the program
  // can then have written no more than the pipe's page and one such piece
  // past the marker when the pipe closes.
  const std::size_t piece = setup.close_after != nullptr ? 64 : sizeof buf;
  for (;;) {
    const ssize_t n = read(out_pipe[0], buf, piece);
    if (n <= 0) break;
    o.out.append(buf, static_cast<size_t>(n));
    // Searching all the output so far finds a marker split between two reads.
    if (setup.close_after != nullptr && o.out.find(setup.close_after) != std::string::npos) break;
  }
  close(out_pipe[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  waitpid(feeder, nullptr, 0);
  if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
  // The child's writes moved the file offset it shares with this stream, so reading must start
  // again from the beginning.
  std::fflush(err_file);
  std::rewind(err_file);
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, err_file)) > 0;) o.err.append(buf, n);
  std::fclose(err_file);
  return o;
}

namespace {

std::string visible(const std::string& s) {
  std::string v;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\r')
      v += "<CR>";
    else if (u == '\n')
      v += "<LF>";
    else if (u < 32 || u > 126) {
      // Appended piece by piece: GCC 12 -O3 reports a false overlap (-Wrestrict)
      // for the concatenation of the three.
      v += '<';
      v += std::to_string(u);
      v += '>';
    } else
      v += c;
  }
  return v;
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  size_t line = 1, start = 0;
  for (size_t k = 0; k < i; ++k)
    if (expected[k] == '\n') ++line, start = k + 1;
  auto excerpt = [&](const std::string& s) {
    const size_t end = s.find('\n', i);
    return visible(s.substr(start, (end == std::string::npos ? s.size() : end + 1) - start));
  };
  std::ostringstream m;
  m << "first difference at line " << line << ", column " << (i - start + 1)
    << "\n  expected: " << excerpt(expected) << "\n  actual:   " << excerpt(actual)
    << "\n  (expected " << expected.size() << " bytes, got " << actual.size() << ")";
  return m.str();
}

// Turns " Line    12 In MAIN   Of endrun.cpp  " into " Line ? In MAIN   Of ?"; the routine name
// survives through the capture group.
std::string mask_location(const std::string& s) {
  static const std::regex location(" Line +[0-9]+ In (......) Of ............\r\n");
  static const std::regex pc("PC =[^\r]*\r\n");
  return std::regex_replace(std::regex_replace(s, location, " Line ? In $1 Of ?\r\n"), pc,
                            "PC = ?\r\n");
}

}  // namespace remezfir::testing
