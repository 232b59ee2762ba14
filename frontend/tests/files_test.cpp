// Files as the programs read and write them: reading within limits with the
// system's reason, writing whole or not at all through links, telling one
// file by two names, and text made valid UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/frontend.h"

namespace {

namespace fs = std::filesystem;

class Files : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(testing::TempDir()) /
          ("files_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Only the files named: no temporary left beside them.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(Files, ReadingSaysWhyAndStopsAtTheLimit) {
  const std::string spec = put("spec.json", "{\"taps\": 3}");
  const auto ok = firfront::read_file(spec, 100, "a design file");
  ASSERT_TRUE(ok.ok()) << ok.refusal;
  EXPECT_EQ(*ok.value, "{\"taps\": 3}");
  struct Case {
    std::string path;
    std::size_t limit;
    const char* words;
  };
  const Case cases[] = {
      {dir.string(), 100, "Is a directory"},
      {(dir / "missing.json").string(), 100, "No such file or directory"},
      {spec, 5, "holds more than 5 bytes, the most a design file may hold"},
      // A device never ends: the limit ends it.
      {"/dev/zero", std::size_t{1} << 20, "\"/dev/zero\" holds more than 1 MiB"},
  };
  for (const auto& c : cases) {
    const auto r = firfront::read_file(c.path, c.limit, "a design file");
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_NE(r.refusal.find(c.words), std::string::npos) << r.refusal;
    EXPECT_NE(r.refusal.find(c.path), std::string::npos) << r.refusal;
  }
}

TEST_F(Files, WritingGoesThroughLinksAndKeepsTheMode) {
  const std::string target = put("taps.txt", "old\n");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::create_symlink("taps.txt", dir / "link.txt");
  ASSERT_FALSE(firfront::write_file((dir / "link.txt").string(), "new\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(slurp(target), "new\n");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A new file gets what any new file gets: 0666 less the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_FALSE(firfront::write_file((dir / "fresh.txt").string(), "x"));
  ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  // A dangling link makes the file it names.
  fs::create_symlink("later.txt", dir / "dangling.txt");
  ASSERT_FALSE(firfront::write_file((dir / "dangling.txt").string(), "made\n"));
  EXPECT_EQ(slurp((dir / "later.txt").string()), "made\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.txt", "fresh.txt", "later.txt", "link.txt",
                                               "taps.txt"}));
}

TEST_F(Files, NothingIsReplacedUnlessCommitted) {
  const std::string target = put("taps.txt", "old\n");
  {
    firfront::PendingFile file;
    ASSERT_FALSE(file.open(target));
    ASSERT_FALSE(file.write("half"));
  }  // destroyed uncommitted
  EXPECT_EQ(slurp(target), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"taps.txt"});
  // What a rename would destroy is refused before anything is made.
  struct Case {
    std::string path;
    const char* words;
  };
  const Case cases[] = {{dir.string(), "Is a directory"},
                        {"/dev/null", "not a regular file"},
                        {(dir / "no-folder" / "x.txt").string(), "cannot make a file in"}};
  for (const auto& c : cases) {
    firfront::PendingFile file;
    const auto why = file.open(c.path);
    ASSERT_TRUE(why) << c.path;
    EXPECT_NE(why->find(c.words), std::string::npos) << *why;
    EXPECT_NE(why->find(c.path), std::string::npos) << *why;
  }
}

TEST_F(Files, OneFileByTwoNames) {
  const std::string spec = put("spec.json", "{}");
  put("other.json", "{}");
  fs::create_symlink("spec.json", dir / "link.json");
  fs::create_hard_link(dir / "spec.json", dir / "hard.json");
  fs::create_symlink("new.txt", dir / "to-new.txt");
  const std::string d = dir.string() + "/";
  EXPECT_TRUE(firfront::same_file(spec, d + "link.json"));
  EXPECT_TRUE(firfront::same_file(spec, d + "hard.json"));
  EXPECT_TRUE(
      firfront::same_file(d + "./spec.json", d + "../" + dir.filename().string() + "/spec.json"));
  EXPECT_FALSE(firfront::same_file(spec, d + "other.json"));
  // Files yet to be made: one when their names, links followed, are one.
  EXPECT_TRUE(firfront::same_file(d + "new.txt", d + "to-new.txt"));
  EXPECT_FALSE(firfront::same_file(d + "new.txt", d + "newer.txt"));
}

TEST(Utf8, InvalidBytesBecomeTheReplacementCharacter) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"cut \xc3", "cut " + r},             // a sequence cut short at the end
      {"\xe2\x82 x", r + r + " x"},         // and in the middle
      {"\x80", r},                          // a lone continuation byte
      {"\xc0\xaf", r + r},                  // an overlong '/'
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xff", r},
  };
  for (const auto& c : cases) EXPECT_EQ(firfront::valid_utf8(c.in), c.out) << c.in;
}

// Malformed taps files are refused with what is wrong, never thrown out of
// the reader: the fuzzer found a header whose fraction bits read "-".
TEST(TapsFile, MalformedFilesAreRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"taps": [1, 2, 1], "taps": [0, 1, 0]})", "\"taps\" is given twice"},
      {"#define X_FRAC_BITS -\nstatic const short x_q[3] = {1, 2, 1};\n", "no readable _FRAC_BITS"},
      {"#define X_FRAC_BITS 1-2\nstatic const short x_q[3] = {1, 2, 1};\n",
       "no readable _FRAC_BITS"},
      {"; generated by firdesign: 16-bit integers, -- fraction bits\nradix=10;\ncoefdata=\n1,2;",
       "does not say its fraction bits"},
  };
  for (const auto& c : cases) {
    const auto r = firfront::read_taps(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.refusal.find(c.says), std::string::npos) << c.text << "\n" << r.refusal;
  }
}

}  // namespace
