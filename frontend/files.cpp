// Files as the programs read and write them: inputs read within a limit, with
// the system's reason when they cannot be; outputs written whole or not at
// all, through symbolic links, keeping the mode of the file they replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "frontend/frontend.h"
#include "frontend/text.h"

namespace firfront {

namespace {

namespace fs = std::filesystem;

std::string in_quotes(const std::string& path) {
  return "\"" + path + "\"";
}

// A count that divides evenly by 2^20 is shown in MiB, and any other in bytes: 2097152 gives "2
// MiB", 1000 gives "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The file a path names once its symbolic links are followed (the link's
// target may not exist yet); the path itself when it is no link.
std::optional<std::string> follow_links(const std::string& path, std::string& error) {
  std::string p = path;
  // At most 40 links are followed, so links that form a loop end in the ELOOP reason below instead
  // of running forever.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // lstat looks at the link itself, not at what it points to. A name that does not exist ends
    // the walk as a success, so an output can be created through a dangling link.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) {
      error = ec.message();
      return std::nullopt;
    }
    // A relative target counts from the directory that holds the link, not from the working
    // directory: "/a/link" pointing to "b/c" becomes "/a/b/c".
    p = target.is_absolute() ? target.string() : (fs::path(p).parent_path() / target).string();
  }
  error = std::strerror(ELOOP);
  return std::nullopt;
}

// A temporary name beside `target`, unlikely to be taken.
std::string temporary_name(const std::string& target) {
  // One generator per thread, so calls from several threads share no state and need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path t(target);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xffffffffffffULL));
  std::string name = ".";  // appended: see the note in regions.cpp on GCC 12
  name += t.filename().string();
  name += suffix;
  // The name stays in the target's own directory because rename, which commit() relies on, cannot
  // move a file across file systems.
  return (t.parent_path() / name).string();
}

}  // namespace

OrRefusal<std::string> read_file(const std::string& path, std::size_t limit,
                                 std::string_view what) {
  using R = OrRefusal<std::string>;
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : in_quotes(path);
  const int fd = standard_input ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::refuse("cannot read " + name + ": " + std::strerror(errno));
  std::string text, error;
  struct stat st;
  // Opening a directory for reading succeeds, so it is caught here; the set error then skips the
  // read loop.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) error = std::strerror(EISDIR);
  char buffer[65536];
  while (error.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::strerror(errno);
    if (n <= 0) break;
    // Checked before appending, so the text never grows past the limit. Exactly `limit` bytes
    // pass: with a limit of 10 and 8 bytes held, a read of 2 is kept and one of 3 is refused.
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      if (!standard_input) ::close(fd);
      return R::refuse(name + " holds more than " + size_text(limit) + ", the most " +
                       std::string(what) + " may hold");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!standard_input) ::close(fd);
  if (!error.empty()) return R::refuse("cannot read " + name + ": " + error);
  return {std::move(text), {}};
}

// Gives the text that names the shared file when both paths lead to one, and nothing when they
// differ or it cannot be told.
std::optional<std::string> same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool a_stdin = a == "-", b_stdin = b == "-";
  const int ra = a_stdin ? ::fstat(0, &sa) : ::stat(a.c_str(), &sa);
  const int rb = b_stdin ? ::fstat(0, &sb) : ::stat(b.c_str(), &sb);
  if (ra == 0 && rb == 0) {
    // Device and inode together identify a file, so hard links and differing spellings match too.
    // Only regular files count: naming one device twice is no clash.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode))
      return a_stdin || b_stdin ? "the file standard input reads" : in_quotes(a_stdin ? b : a);
    return std::nullopt;
  }
  // Files yet to be made are one when their names, links followed, are one.
  std::string ignored;
  // Reached when at least one of the two cannot be examined, usually an output not made yet;
  // standard input has no name to compare.
  const auto fa = a_stdin ? std::nullopt : follow_links(a, ignored);
  const auto fb = b_stdin ? std::nullopt : follow_links(b, ignored);
  if (!fa || !fb) return std::nullopt;
  std::error_code ea, eb;
  // weakly_canonical accepts a path whose last parts do not exist, where canonical would fail.
  const fs::path ca = fs::weakly_canonical(*fa, ea), cb = fs::weakly_canonical(*fb, eb);
  if (!ea && !eb && ca == cb) return in_quotes(a);
  return std::nullopt;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  for (std::size_t k = 0; k < text.size();) {
    const unsigned char c = byte(k);
    std::size_t n = 0;
    // The smallest code point that needs n bytes. The bytes e0 80 80 decode to 0, below 0x800, and
    // so are rejected as overlong.
    unsigned lowest = 0;
    if (c < 0x80)
      n = 1;
    else if (c >= 0xc2 && c < 0xe0)
      n = 2, lowest = 0x80;
    else if (c >= 0xe0 && c < 0xf0)
      n = 3, lowest = 0x800;
    else if (c >= 0xf0 && c < 0xf5)
      n = 4, lowest = 0x10000;
    // n is still 0 for a stray continuation byte or an impossible first byte. The length test
    // comes before the loop so that byte(k + j) stays inside the text.
    bool ok = n > 0 && k + n <= text.size();
    // Keeps the payload bits of the first byte; each later byte adds six. For c3 a9, 0x03 shifted
    // by six plus 0x29 gives U+00E9.
    unsigned code = n == 1 ? c : n == 2 ? (c & 0x1fu) : n == 3 ? (c & 0x0fu) : (c & 0x07u);
    for (std::size_t j = 1; ok && j < n; ++j) {
      ok = (byte(k + j) & 0xc0) == 0x80;
      code = (code << 6) | (byte(k + j) & 0x3fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    ok = ok && code >= lowest && !(code >= 0xd800 && code < 0xe000) && code <= 0x10ffff;
    if (ok) {
      out.append(text.substr(k, n));
      k += n;
    } else {
      out += "\xef\xbf\xbd";  // U+FFFD for the first byte; the rest is read again
      ++k;
    }
  }
  return out;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      mode_(other.mode_) {
  // The source gives up the descriptor and the temporary name, or its destructor would close and
  // delete the file this object now owns.
  other.fd_ = -1;
  other.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    // The file this object was still writing is dropped first, otherwise its descriptor and
    // temporary file would be left behind.
    discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = other.fd_;
    mode_ = other.mode_;
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() {
  discard();
}

// Returns nothing on success, otherwise the reason. The target itself is only examined here; bytes
// go to a temporary file until commit() renames it.
std::optional<std::string> PendingFile::open(const std::string& path) {
  discard();
  path_ = path;
  std::string why;
  const auto target = follow_links(path, why);
  if (!target) return "cannot write " + in_quotes(path) + ": " + why;
  target_ = *target;
  mode_.reset();
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return "cannot write " + in_quotes(path) + ": " + std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
      return "cannot write " + in_quotes(path) +
             ": it is not a regular file (a device, a pipe or a socket), which would be "
             "replaced: give the name of a file";
    // The permission bits with set-user-ID, set-group-ID and sticky, without the file type. mode_
    // stays empty when there is no file to replace.
    mode_ = st.st_mode & 07777;
  }
  // O_EXCL makes open fail on a name already taken, so no existing file is overwritten. Only that
  // failure is retried with a new name; any other ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporary_name(target_);
    // 0666 less the umask, as any new file gets.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // The reason is copied before later calls can change errno. The name is then cleared so that
    // discard() does not unlink a file this object never made.
    const std::string reason = std::strerror(errno);
    temporary_.clear();
    const fs::path dir = fs::path(target_).parent_path();
    return "cannot write " + in_quotes(path) + ": cannot make a file in " +
           in_quotes(dir.empty() ? std::string(".") : dir.string()) + ": " + reason;
  }
  return std::nullopt;
}

std::optional<std::string> PendingFile::write(std::string_view bytes) {
  if (fd_ < 0) return "cannot write " + in_quotes(path_) + ": the file is not open";
  // write may take only part of the bytes, so the loop goes on with what is left. After a failure
  // the temporary file is gone and later calls report that the file is not open.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
      discard();
      return "cannot write " + in_quotes(path_) + ": " + why;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> PendingFile::commit() {
  if (fd_ < 0) return "cannot write " + in_quotes(path_) + ": the file is not open";
  // The mode of the file replaced; a new file keeps the umask's.
  if (mode_) ::fchmod(fd_, *mode_);
  const int closed = ::close(fd_);
  // Cleared even when close failed, so that discard() does not close the same number again.
  fd_ = -1;
  // close can report a delayed write error, so the target is replaced only after it succeeds.
  // rename swaps the new file in as one step.
  if (closed != 0 || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    discard();
    return "cannot write " + in_quotes(path_) + ": " + why;
  }
  // The temporary name no longer exists after the rename; clearing it leaves the destructor
  // nothing to unlink.
  temporary_.clear();
  return std::nullopt;
}

// Can be called repeatedly, and does nothing once the file is committed or was never opened.
void PendingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<std::string> write_file(const std::string& path, std::string_view bytes) {
  // On an early return the destructor removes the temporary file, leaving the target as it was.
  PendingFile file;
  if (auto why = file.open(path)) return why;
  if (auto why = file.write(bytes)) return why;
  return file.commit();
}

}  // namespace firfront
