// A design allocates nothing on the heap: every table, record and field is
// fixed in size.  This program replaces the global operator new and delete
// (all forms) and interposes malloc, calloc, realloc and the aligned
// allocators, so that the C library's own internal allocations (snprintf,
// strtod, ...) are seen too; under AddressSanitizer, whose allocator stands
// in for the C library's, its allocation hook counts instead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "design/design.h"
#include "support/memio.h"

#if defined(__SANITIZE_ADDRESS__)
#define REMEZFIR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REMEZFIR_ASAN 1
#endif
#endif

namespace {

// Every allocation of the process, and those that went through operator new.
long g_allocations = 0;
long g_news = 0;

}  // namespace

#if defined(REMEZFIR_ASAN)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void count_allocation(const volatile void*, std::size_t) {
  ++g_allocations;
}
void ignore_free(const volatile void*) {}
// The sanitizer installs a pair of hooks only.
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free) != 0;

}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  ++g_allocations;
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  ++g_allocations;
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  ++g_allocations;
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  ++g_allocations;
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  ++g_allocations;
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  ++g_allocations;
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) {
  __libc_free(p);
}
}

namespace {
const bool g_hooked = true;
}

#endif

// ---------------------------------------------------------------------------
// Global operator new and delete, every form, counted.

namespace {

void* allocate(std::size_t n, std::size_t alignment = 0) {
  ++g_news;
  if (n == 0) n = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(n);
  } else if (posix_memalign(&p, alignment, n) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_nothrow(std::size_t n, std::size_t alignment = 0) noexcept {
  try {
    return allocate(n, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

struct Counts {
  long allocations = 0;
  long news = 0;
  bool operator==(const Counts&) const = default;
};

Counts now() {
  return {g_allocations, g_news};
}

// Hands a pointer to code the optimiser cannot see into, so that the
// allocation that made it is kept: without this clang -O3 removes an unused
// strdup and free, and a delete of a fresh new, with their counts.
void keep_alive(const void* p) {
  asm volatile("" : : "r"(p) : "memory");
}

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.allocations << " allocations (" << c.news << " by operator new)";
}

using remezfir::testing::ViewSource;

// Takes everything; notes the allocation counts each time a design's first
// prompt goes out, in a table of its own (nothing allocated while counting).
class PromptSink : public remezfir::ByteSink {
 public:
  static constexpr int kMaxMarks = 64;

  long write(const char* data, std::size_t n) override {
    const std::string_view bytes(data, n);
    if (bytes.find("NFILT: FILTER LENGTH IN SAMPLES") != std::string_view::npos &&
        marks < kMaxMarks)
      mark[marks++] = now();
    if (bytes.find("Stop - Program terminated.") != std::string_view::npos) stopped = true;
    return static_cast<long>(n);
  }

  Counts mark[kMaxMarks];
  int marks = 0;
  bool stopped = false;
};

// One design of each kind: a 32-tap lowpass, a three-band bandpass, a 31-tap
// full-band differentiator, a 31-tap Hilbert transformer, a 128-tap lowpass
// with a narrow transition band.
const char* const kDesigns[] = {
    "32\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n",
    "41\n1\n3\n0\n0\n0.1\n0.15\n0.3\n0.35\n0.5\n0\n10\n1\n1\n0\n10\n",
    "31\n2\n1\n0\n0\n0.5\n1\n1\n",
    "31\n3\n1\n0\n0.05\n0.45\n1\n1\n",
    "128\n1\n2\n0\n0\n.1\n.11\n.5\n1\n1\n0\n1\n",
};
constexpr int kKinds = sizeof kDesigns / sizeof kDesigns[0];
constexpr const char* kEnd = "0\n0\n0\n";

std::string session(int designs) {
  std::string s;
  for (int i = 0; i < designs; ++i) s += kDesigns[i % kKinds];
  return s + kEnd;
}

TEST(Allocation, HooksSeeTheCLibrarysOwnAllocations) {
  ASSERT_TRUE(g_hooked);
  const Counts before = now();
  char* copy = strdup("counted inside the C library");
  keep_alive(copy);
  const Counts after = now();
  std::free(copy);
  EXPECT_GT(after.allocations, before.allocations);
  EXPECT_EQ(after.news, before.news);
  int* one = new int(1);
  keep_alive(one);
  delete one;
  EXPECT_EQ(now().news, after.news + 1);
}

TEST(Allocation, NoneDuringTwentyDesignsOfEveryKind) {
  const std::string warm = session(kKinds), counted = session(20);
  {
    ViewSource in(warm);
    PromptSink out;
    ASSERT_EQ(remezfir::run_program(in, out), 0);
  }
  ViewSource in(counted);
  PromptSink out;
  ASSERT_EQ(remezfir::run_program(in, out), 0);
  ASSERT_TRUE(out.stopped);
  // A mark at each design's first prompt and at the prompt that ends the
  // session: from the first to the last, twenty whole designs.
  ASSERT_EQ(out.marks, 21);
  for (int i = 1; i < out.marks; ++i)
    EXPECT_EQ(out.mark[i], out.mark[0]) << "by the end of design " << i;
}

// The whole run, start and plain stop included (the stop raises an exception,
// whose object is allocated): twenty designs cost what one does.
TEST(Allocation, WholeRunsOfOneAndTwentyDesignsAllocateAlike) {
  const std::string one = session(1), twenty = session(20);
  auto whole_run = [](const std::string& answers) {
    ViewSource in(answers);
    PromptSink out;
    const Counts before = now();
    const int status = remezfir::run_program(in, out);
    const Counts after = now();
    EXPECT_EQ(status, 0);
    return Counts{after.allocations - before.allocations, after.news - before.news};
  };
  whole_run(one);  // warm-up
  const Counts single = whole_run(one);
  EXPECT_EQ(whole_run(twenty), single);
  EXPECT_EQ(whole_run(one), single);
}

}  // namespace
