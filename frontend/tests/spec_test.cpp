// Reading specs: the refusals and their words, the units, the targets, and
// JSON, TOML and values giving the same request.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/frontend.h"

namespace {

using firfront::parse_spec_json;
using firfront::parse_spec_toml;

// These tests check what the parsers make of a spec, or why they refuse it. Rows of BadSpec feed
// one parameterised test that looks for every listed word in the refusal, so rewording a message
// can break a row. Separate tests cover input that is awkward to put in the table: non-finite
// numbers and extreme nesting. The Spec tests then read accepted requests, checking that targets
// become linear deviations, that edges are divided by fs, and that JSON and TOML agree.
struct BadSpec {
  const char* name;
  std::string json;
  std::vector<const char*> words;  // each must appear in the refusal
};

// These bands are valid and carry no targets, so a row that uses them is refused for its other
// keys or for the missing targets. The text has no braces around it; the user adds them.
const std::string lowpass_bands =
    R"("bands": [{"edges": [0, 0.2], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}])";

// The head is one or more key and value pairs without braces: "taps": 11 becomes an object with
// taps and the two bands. An empty head would leave a stray comma and not parse.
std::string with_bands(const std::string& head) {
  return "{" + head + ", " + lowpass_bands + "}";
}

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of the struct.
void PrintTo(const BadSpec& c, std::ostream* os) {
  *os << c.name;
}

class Refusals : public testing::TestWithParam<BadSpec> {};

TEST_P(Refusals, SayWhatIsWrongAndWhatToChange) {
  const BadSpec& c = GetParam();
  const auto r = parse_spec_json(c.json);
  // The test must stop here if the spec is accepted, since there would be no refusal text to
  // search.
  ASSERT_FALSE(r.ok()) << c.json;
  for (const char* w : c.words) EXPECT_NE(r.refusal.find(w), std::string::npos) << r.refusal;
}

const std::string one_band_tail = R"(, "gain": 0}]})";

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        BadSpec{"unknown_top_key",
                R"({"tap": 11, "bands": [{"edges": [0, 0.5], "gain": 1}]})",
                {"unknown key \"tap\"", "did you mean \"taps\""}},
        BadSpec{"unknown_band_key",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 1, "atten_db": 60}]})",
                {"unknown key \"atten_db\" in band 1", "did you mean \"attenuation_db\""}},
        BadSpec{"misspelt_type",
                R"({"taps": 11, "type": "hilbrt", )" + lowpass_bands + "}",
                {"did you mean \"hilbert\""}},
        BadSpec{"lowpass_type",
                R"({"taps": 11, "type": "lowpass", )" + lowpass_bands + "}",
                {"use \"bandpass\""}},
        BadSpec{"no_taps", "{" + lowpass_bands + "}", {"no \"taps\"", "auto"}},
        BadSpec{"fractional_taps", with_bands(R"("taps": 10.5)"), {"whole number"}},
        BadSpec{"edge_beyond_half_fs",
                R"({"taps": 11, "fs": 48000, "bands": [{"edges": [0, 30000], "gain": 1}]})",
                {"band 1", "30000", "fs/2 = 24000", "within 0 .. fs/2"}},
        BadSpec{"hz_edges_without_fs",
                R"({"taps": 11, "bands": [{"edges": [0, 9600], "gain": 1}]})",
                {"fs/2 = 0.5", "give \"fs\""}},
        BadSpec{"negative_edge",
                R"({"taps": 11, "bands": [{"edges": [-0.1, 0.2], "gain": 1}]})",
                {"band 1", "-0.1"}},
        BadSpec{"reversed_edges",
                R"({"taps": 11, "bands": [{"edges": [0.3, 0.2], "gain": 1}]})",
                {"reversed", "lower edge first"}},
        BadSpec{"overlapping_bands",
                R"({"taps": 11, "bands": [{"edges": [0, 0.3], "gain": 1},
                                         {"edges": [0.25, 0.5], "gain": 0}]})",
                {"band 2", "overlaps", "ascending order"}},
        BadSpec{"unsorted_bands",
                R"({"taps": 11, "bands": [{"edges": [0.3, 0.5], "gain": 0},
                                         {"edges": [0, 0.2], "gain": 1}]})",
                {"band 2", "comes before", "ascending order"}},
        BadSpec{"zero_weight",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 1, "weight": 0}]})",
                {"band 1 weight", "> 0"}},
        BadSpec{"negative_sloped_weight",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 1, "weight": [1, -1]}]})",
                {"band 1 weight", "> 0"}},
        BadSpec{"gain_not_a_number",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": "one"}]})",
                {"band 1 gain", "number"}},
        BadSpec{"points_not_covering_band",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": [[0.05, 1], [0.2, 1]]}]})",
                {"band 1 gain", "lower to the upper edge"}},
        BadSpec{"zero_attenuation",
                R"({"taps": 11, "bands": [{"edges": [0, 0.5], "gain": 0, "attenuation_db": 0}]})",
                {"band 1 attenuation_db is 0", "a target must be > 0"}},
        BadSpec{"zero_ripple",
                R"({"taps": 11, "bands": [{"edges": [0, 0.5], "gain": 1, "ripple_db": 0}]})",
                {"band 1 ripple_db is 0", "a target must be > 0"}},
        BadSpec{"two_targets",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 1, "ripple_db": 1,
                                          "deviation": 0.1}]})",
                {"two targets"}},
        BadSpec{"attenuation_on_pass_band",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 1,
                                          "attenuation_db": 60}]})",
                {"attenuation_db", "gain is not 0", "ripple_db or deviation"}},
        BadSpec{"ripple_on_stop_band",
                R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": 0, "ripple_db": 1}]})",
                {"ripple_db", "attenuation_db"}},
        BadSpec{"auto_without_targets",
                with_bands(R"("taps": "auto")"),
                {"needs a target on every band", "band 1"}},
        BadSpec{"classic_auto", with_bands(R"("taps": "auto", "engine": "classic")"), {"classic"}},
        BadSpec{"classic_sloped",
                R"({"taps": 11, "engine": "classic",
                    "bands": [{"edges": [0, 0.2], "gain": [1, 0.5]}]})",
                {"classic engine takes one gain"}},
        BadSpec{"differentiator_pair_gain",
                R"({"taps": 11, "type": "differentiator",
                    "bands": [{"edges": [0, 0.2], "gain": [1, 0.5]}]})",
                {"slope"}},
        BadSpec{"bad_name", with_bands(R"("taps": 11, "name": "2taps")"), {"C identifier"}},
        BadSpec{"not_json", R"({"taps": 11,)", {"does not parse"}},
        BadSpec{"number_beyond_double",
                with_bands(R"("taps": 11, "fs": 1E400)"),
                {"does not parse", "overflow"}},
        BadSpec{"no_bands", R"({"taps": 11})", {"needs \"bands\""}},
        // A key given twice: the parser would keep the last without a word.
        BadSpec{"duplicate_top_key",
                R"({"taps": 1000000000, "taps": 31, )" + lowpass_bands + "}",
                {"the key \"taps\" is given twice", "give each key once"}},
        BadSpec{"duplicate_band_key",
                R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1},
                    {"edges": [0.25, 0.5], "gain": 0, "gain": 1}]})",
                {"\"gain\" is given twice in band 2"}},
        // Figures beyond double precision name the field, not what overflows later.
        BadSpec{"gain_beyond_double",
                R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1e308},
                    {"edges": [0.25, 0.5], "gain": 0}]})",
                {"band 1 gain", "1e+308", "overflow"}},
        BadSpec{"huge_ripple",
                R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1, "ripple_db": 1e308},
                    {"edges": [0.25, 0.5], "gain": 0}]})",
                {"band 1 ripple_db is 1e+308", "fall to 0"}},
        BadSpec{"vanishing_ripple",
                R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1, "ripple_db": 1e-308},
                    {"edges": [0.25, 0.5], "gain": 0}]})",
                {"band 1 ripple_db", "0 in double precision"}},
        BadSpec{"huge_attenuation",
                R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1},
                    {"edges": [0.25, 0.5], "gain": 0, "attenuation_db": 1e308}]})",
                {"band 2 attenuation_db is 1e+308", "0 in double precision"}},
        // The engine's own refusals of a length the type cannot serve.
        BadSpec{"even_bandpass_gain_at_half_fs",
                R"({"taps": 20, "bands": [{"edges": [0, 0.2], "gain": 0},
                                         {"edges": [0.3, 0.5], "gain": 1}]})",
                {"0.5", "odd"}},
        BadSpec{"odd_differentiator_to_half_fs",
                R"({"taps": 21, "type": "differentiator",
                    "bands": [{"edges": [0, 0.5], "gain": 1}]})",
                {"0.5", "even"}},
        BadSpec{"hilbert_touching_zero",
                R"({"taps": 31, "type": "hilbert", "bands": [{"edges": [0, 0.45], "gain": 1}]})",
                {"no "}},
        BadSpec{"more_bands_than_taps",
                R"({"taps": 3, "bands": [{"edges": [0, 0.05], "gain": 1},
                    {"edges": [0.1, 0.15], "gain": 0}, {"edges": [0.2, 0.25], "gain": 1},
                    {"edges": [0.3, 0.35], "gain": 0}, {"edges": [0.4, 0.5], "gain": 1}]})",
                {"band"}}),
    [](const auto& p) { return std::string(p.param.name); });

// NaN fails every ordered comparison, so a range test such as x < 0 || x > 0.5 lets it through.
// That is why non-finite numbers need a check of their own, whichever way the spec comes in.
TEST(Refusals, NonFiniteValuesFromTomlAndValues) {
  // JSON text has no NaN, but TOML and values handed in by other front ends do.
  for (const char* toml : {"taps = 11\n[[bands]]\nedges = [0, nan]\ngain = 1\n",
                           "taps = 11\n[[bands]]\nedges = [0, 0.2]\ngain = inf\n",
                           "taps = 11\nfs = nan\n[[bands]]\nedges = [0, 0.2]\ngain = 1\n"}) {
    const auto r = parse_spec_toml(toml);
    ASSERT_FALSE(r.ok()) << toml;
    EXPECT_NE(r.refusal.find("finite"), std::string::npos) << r.refusal;
  }
  nlohmann::json v = nlohmann::json::parse(with_bands(R"("taps": 11)"));
  // The value is parsed from valid text first and then overwritten, because no JSON text could
  // carry the NaN.
  v["bands"][0]["weight"] = std::nan("");
  const auto r = firfront::parse_spec_value(v);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.refusal.find("band 1 weight"), std::string::npos) << r.refusal;
}

TEST(Refusals, NestingFarDeeperThanASpecBeforeAnythingRecurses) {
  // Code that recurses once per level could exhaust the stack at this depth, so the limit has to
  // act before any such code sees the input.
  const std::size_t depth = 200000;
  std::string text = R"({"taps": 11, "bands": [{"edges": [0, 0.2], "gain": )";
  // The brackets balance and the text is well-formed JSON, so a plain syntax error cannot be what
  // stops it.
  text += std::string(depth, '[') + std::string(depth, ']') + "}]}";
  const auto r = parse_spec_json(text);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.refusal.find("nests deeper than 32 levels"), std::string::npos) << r.refusal;
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_spec_json(R"({"taps": 11, "comment": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
                                  "bands": [{"edges": [0, 0.5], "gain": 1}]})")
                  .ok());
  // The same as a value handed in by another front end.
  nlohmann::json value = nlohmann::json::parse(with_bands(R"("taps": 11)"));
  // The nested value is built with a loop, since the text parser would refuse it. Each step
  // replaces the innermost null with an array holding a new null, then moves into that null. After
  // the loop the gain is 200000 arrays deep.
  nlohmann::json* inner = &value["bands"][0]["gain"];
  for (std::size_t k = 0; k < depth; ++k) {
    *inner = nlohmann::json::array({nullptr});
    inner = &(*inner)[0];
  }
  const auto v = firfront::parse_spec_value(value);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.refusal.find("nests deeper"), std::string::npos) << v.refusal;
}

TEST(Spec, TargetsBecomeDeviations) {
  const auto r = parse_spec_json(R"({"taps": 101, "fs": 48000, "bands": [
      {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
      {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80},
      {"edges": [24000, 24000], "gain": 0, "deviation": 0.003}]})");
  ASSERT_TRUE(r.ok()) << r.refusal;
  const auto bands = r.value->spec().bands;
  // Peak to peak: 20 log10((1 + d) / (1 - d)) = 0.1 dB.
  const double d = *bands[0].target;
  EXPECT_NEAR(20 * std::log10((1 + d) / (1 - d)), 0.1, 1e-12);
  EXPECT_NEAR(d, 0.005756399149621914, 1e-15);
  EXPECT_NEAR(*bands[1].target, 1e-4, 1e-16);
  EXPECT_EQ(*bands[2].target, 0.003);
  // No weight given and a target on every band: the weights come from the
  // targets, the tightest weighing 1.
  EXPECT_TRUE(r.value->weights_from_targets);
  EXPECT_DOUBLE_EQ(bands[0].weight.lo_value, *bands[1].target / d);
  EXPECT_EQ(bands[1].weight.lo_value, 1.0);
  EXPECT_DOUBLE_EQ(r.value->bands[2].weight.lo_value, *bands[1].target / 0.003);
}

TEST(Spec, WeightsComeFromTheTargetsOnlyWhenNoneIsGiven) {
  struct Row {
    const char* id;
    const char* spec;
    bool from_targets;
    double weights[2];
  };
  const Row rows[] = {
      {"targets, no weight",
       R"({"taps": 31, "bands": [
          {"edges": [0, 0.2], "gain": 1, "deviation": 0.01},
          {"edges": [0.3, 0.5], "gain": 0, "deviation": 0.001}]})",
       true,
       {0.1, 1}},
      {"auto too",
       R"({"taps": "auto", "bands": [
          {"edges": [0, 0.2], "gain": 1, "deviation": 0.01},
          {"edges": [0.3, 0.5], "gain": 0, "deviation": 0.001}]})",
       true,
       {0.1, 1}},
      {"one weight given: every weight as given",
       R"({"taps": "auto", "bands": [
          {"edges": [0, 0.2], "gain": 1, "deviation": 0.01},
          {"edges": [0.3, 0.5], "gain": 0, "deviation": 0.001, "weight": 3}]})",
       false,
       {1, 3}},
      {"a band without a target",
       R"({"taps": 31, "bands": [
          {"edges": [0, 0.2], "gain": 1},
          {"edges": [0.3, 0.5], "gain": 0, "deviation": 0.001}]})",
       false,
       {1, 1}},
      {"a differentiator's 1/f goes with the targets",
       R"({"taps": 30, "type": "differentiator",
          "bands": [{"edges": [0, 0.4], "gain": 1, "deviation": 0.01}]})",
       true,
       {1, 0}},
  };
  for (const Row& row : rows) {
    const auto r = parse_spec_json(row.spec);
    ASSERT_TRUE(r.ok()) << row.id << ": " << r.refusal;
    EXPECT_EQ(r.value->weights_from_targets, row.from_targets) << row.id;
    const fir::Spec spec = r.value->spec();
    for (std::size_t k = 0; k < spec.bands.size(); ++k) {
      EXPECT_DOUBLE_EQ(spec.bands[k].weight.lo_value, row.weights[k]) << row.id;
      if (row.from_targets) {
        EXPECT_FALSE(spec.bands[k].weight_over_f) << row.id;
      }
    }
  }
}

TEST(Spec, HzAndNormalisedGiveTheSameEngineSpec) {
  const auto hz = parse_spec_json(R"({"taps": 41, "fs": 48000, "bands": [
      {"edges": [0, 9600], "gain": [[0, 1], [9600, 1.2]], "weight": 2},
      {"edges": [12000, 24000], "gain": 0, "weight": [1, 10]}]})");
  const auto norm = parse_spec_json(R"({"taps": 41, "bands": [
      {"edges": [0, 0.2], "gain": [[0, 1], [0.2, 1.2]], "weight": 2},
      {"edges": [0.25, 0.5], "gain": 0, "weight": [1, 10]}]})");
  ASSERT_TRUE(hz.ok()) << hz.refusal;
  ASSERT_TRUE(norm.ok()) << norm.refusal;
  const auto a = hz.value->spec().bands;
  const auto b = norm.value->spec().bands;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].lo, b[k].lo);
    EXPECT_EQ(a[k].hi, b[k].hi);
    for (double f : {a[k].lo, (a[k].lo + a[k].hi) / 2, a[k].hi}) {
      EXPECT_EQ(a[k].desired.at(f, a[k].lo, a[k].hi), b[k].desired.at(f, b[k].lo, b[k].hi));
      EXPECT_EQ(a[k].weight.at(f, a[k].lo, a[k].hi), b[k].weight.at(f, b[k].lo, b[k].hi));
    }
  }
  // The user's units are kept for what the user reads.
  EXPECT_EQ(hz.value->bands[1].lo, 12000);
}

TEST(Spec, DifferentiatorSlopeIsPerNormalisedFrequencyWhateverFs) {
  const auto r = parse_spec_json(R"({"taps": 32, "type": "differentiator", "fs": 8000,
      "bands": [{"edges": [0, 3000], "gain": 2}, {"edges": [3500, 4000], "gain": 0}]})");
  ASSERT_TRUE(r.ok()) << r.refusal;
  const auto b = r.value->spec().bands;
  EXPECT_EQ(r.value->symmetry(), fir::Symmetry::antisymmetric);
  EXPECT_DOUBLE_EQ(b[0].desired.at(0.375, b[0].lo, b[0].hi), 2 * 0.375);
  EXPECT_TRUE(b[0].weight_over_f);
  EXPECT_FALSE(b[1].weight_over_f);  // slope 0: plain weight
}

TEST(Spec, HilbertIsAntisymmetric) {
  const auto r = parse_spec_json(
      R"({"taps": 31, "type": "hilbert", "bands": [{"edges": [0.05, 0.45], "gain": 1}]})");
  ASSERT_TRUE(r.ok()) << r.refusal;
  EXPECT_EQ(r.value->symmetry(), fir::Symmetry::antisymmetric);
}

TEST(Spec, JsonAndTomlGiveTheSameRequest) {
  const auto json = parse_spec_json(R"({"taps": "auto", "fs": 48000, "name": "lp", "bands": [
      {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
      {"edges": [12000, 24000], "gain": 0, "weight": [[12000, 1], [24000, 3]],
       "attenuation_db": 80}]})");
  const auto toml = parse_spec_toml(R"(taps = "auto"
fs = 48000
name = "lp"
[[bands]]
edges = [0, 9600]
gain = 1
ripple_db = 0.1
[[bands]]
edges = [12000, 24000]
gain = 0
weight = [[12000, 1], [24000, 3]]
attenuation_db = 80
)");
  ASSERT_TRUE(json.ok()) << json.refusal;
  ASSERT_TRUE(toml.ok()) << toml.refusal;
  EXPECT_EQ(firfront::request_to_json(*json.value), firfront::request_to_json(*toml.value));
  EXPECT_FALSE(json.value->length.has_value());
}

TEST(Spec, FileByExtension) {
  const std::string dir = testing::TempDir();
  // FIRFRONT_SOURCE_DIR comes from the build, so the example is found whatever directory the test
  // runs in.
  const auto r =
      firfront::parse_spec_file(std::string(FIRFRONT_SOURCE_DIR) + "/examples/lowpass48k.toml");
  ASSERT_TRUE(r.ok()) << r.refusal;
  EXPECT_EQ(r.value->fs, 48000);
  // A file that cannot be opened comes back as a refusal like any bad spec, so callers need only
  // one error path.
  const auto missing = firfront::parse_spec_file(dir + "/no-such-spec.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.refusal.find("cannot read"), std::string::npos);
}

}  // namespace
