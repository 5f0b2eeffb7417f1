// The command line of kvsubpic-apply: regions and the argument rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_options.h"

namespace {

// Feeds command lines to ParseRegion and ParseApplyOptions and checks either the parsed fields or
// the refusal. Most tests walk a table, giving each row its own ApplyOptions and ApplyFailure so
// that nothing carries over from the row before. A refusal is judged by its exit code and, where
// the wording matters, by the text its message must contain. Paths and messages are wide strings,
// narrowed one character at a time for the test output, which suits the ASCII used here.
struct RegionCase {
  const wchar_t* text;
  bool accepted;
  RECT expected;  // (x, y, x + w, y + h) when accepted
};

// The text is x,y,w,h but the result holds edges: "-10,-3,20,5" gives right -10 + 20 = 10 and
// bottom -3 + 5 = 2. Zero sizes pass, and a minus sign is allowed for a position but not for a
// size. The upper bound is tested from both sides: 2147483646 + 1 still fits a LONG, 2147483647 +
// 1 does not.
TEST(ParseRegion, AcceptsFourIntegersAndGivesRightAndBottom) {
  const RegionCase cases[] = {
      {L"0,0,16,8", true, {0, 0, 16, 8}},
      {L"4,2,8,4", true, {4, 2, 12, 6}},
      {L"-10,-3,20,5", true, {-10, -3, 10, 2}},  // the filter takes regions off the picture
      {L"5,5,0,0", true, {5, 5, 5, 5}},
      {L"2147483646,0,1,1", true, {2147483646, 0, 2147483647, 1}},
      {L"1,2,3", false, {}},
      {L"1,2,3,4,5", false, {}},
      {L"1,2,3,", false, {}},
      {L",1,2,3", false, {}},
      {L"a,b,c,d", false, {}},
      {L"1.5,2,3,4", false, {}},
      {L"1, 2,3,4", false, {}},
      {L"+1,2,3,4", false, {}},
      {L"1,2,-3,4", false, {}},            // negative width
      {L"1,2,3,-4", false, {}},            // negative height
      {L"2147483647,0,1,1", false, {}},    // right leaves 32 bits
      {L"0,99999999999,1,1", false, {}},   // a coordinate leaves 32 bits
      {L"", false, {}},
  };
  for (const RegionCase& c : cases) {
    // No accepted row expects -1, so an edge that ParseRegion left unwritten would fail its
    // comparison.
    RECT region = {-1, -1, -1, -1};
    bool accepted = ParseRegion(c.text, &region);
    EXPECT_EQ(accepted, c.accepted) << "region \"" << std::string(c.text, c.text + wcslen(c.text)) << "\"";
    // A wrong verdict has already been reported above; the edges mean something only when the
    // parser and the row both accept.
    if (accepted && c.accepted) {
      EXPECT_EQ(region.left, c.expected.left);
      EXPECT_EQ(region.top, c.expected.top);
      EXPECT_EQ(region.right, c.expected.right);
      EXPECT_EQ(region.bottom, c.expected.bottom);
    }
  }
}

// Options may stand between the paths, which are still taken as input, picture and output in that
// order. A region's value may be the next argument or follow an equals sign.
TEST(ParseApplyOptions, TakesThreePathsRegionsInOrderAndRegister) {
  ApplyOptions options;
  ApplyFailure failure;
  ASSERT_TRUE(ParseApplyOptions({L"in.avi", L"--region", L"1,2,3,4", L"logo.png",
                                 L"--register", L"--region=10,20,30,40", L"out.avi"},
                                &options, &failure))
      << std::string(failure.message.begin(), failure.message.end());
  EXPECT_EQ(options.input, L"in.avi");
  EXPECT_EQ(options.picture, L"logo.png");
  EXPECT_EQ(options.output, L"out.avi");
  EXPECT_TRUE(options.registerFilter);
  // The size must stop the test when it is wrong, since the lines below index both elements.
  ASSERT_EQ(options.regions.size(), 2u);
  EXPECT_EQ(options.regions[0].right, 4);   // 1 + 3
  EXPECT_EQ(options.regions[1].bottom, 60); // 20 + 40
}

// The rows cover too few and too many paths, an option without its value, a malformed region and
// unknown options, long and short.
TEST(ParseApplyOptions, RefusesWhatIsNotTheUsage) {
  const std::vector<std::vector<std::wstring>> bad = {
      {},
      {L"in.avi", L"logo.png"},
      {L"in.avi", L"logo.png", L"out.avi", L"extra.avi"},
      {L"in.avi", L"logo.png", L"out.avi", L"--region"},
      {L"in.avi", L"logo.png", L"out.avi", L"--region", L"1,2,3"},
      {L"in.avi", L"logo.png", L"out.avi", L"--colour=red"},
      {L"in.avi", L"logo.png", L"out.avi", L"-r"},
      {L"-", L"logo.png", L"out.avi", L"-yes"},
  };
  for (const std::vector<std::wstring>& args : bad) {
    ApplyOptions options;
    ApplyFailure failure;
    EXPECT_FALSE(ParseApplyOptions(args, &options, &failure)) << args.size() << " arguments";
    // A refusal has to fill in both the exit code and a message, whichever rule was broken.
    EXPECT_EQ(failure.exitCode, EXIT_APPLY_USAGE);
    EXPECT_FALSE(failure.message.empty());
  }
}

TEST(ParseApplyOptions, AnUnknownShortOptionIsNamedAsAnOption) {
  ApplyOptions options;
  ApplyFailure failure;
  EXPECT_FALSE(ParseApplyOptions({L"in.avi", L"logo.png", L"out.avi", L"-r"}, &options, &failure));
  // Position 0 means that the message begins with this text. Had -r been counted as a fourth path,
  // the complaint would be a different one.
  EXPECT_EQ(failure.message.find(L"unknown option -r"), 0u)
      << std::string(failure.message.begin(), failure.message.end());
}

// Audio is on and overwriting off unless asked otherwise. After "--" an argument is a path even
// with a leading dash, so "-y.avi" becomes the output and overwrite stays false.
TEST(ParseApplyOptions, OverwriteAndNoAudioAndPathsAfterDoubleDash) {
  struct Case {
    std::vector<std::wstring> args;
    bool overwrite;
    bool audio;
    const wchar_t* output;
  };
  const Case cases[] = {
      {{L"in.mp4", L"logo.png", L"out.avi"}, false, true, L"out.avi"},
      {{L"-y", L"in.mp4", L"logo.png", L"out.avi"}, true, true, L"out.avi"},
      {{L"in.mp4", L"logo.png", L"out.avi", L"--overwrite", L"--no-audio"}, true, false, L"out.avi"},
      {{L"in.mp4", L"logo.png", L"--", L"-y.avi"}, false, true, L"-y.avi"},
  };
  for (const Case& c : cases) {
    ApplyOptions options;
    ApplyFailure failure;
    ASSERT_TRUE(ParseApplyOptions(c.args, &options, &failure))
        << std::string(failure.message.begin(), failure.message.end());
    EXPECT_EQ(options.overwrite, c.overwrite) << c.args.size() << " arguments";
    EXPECT_EQ(options.audio, c.audio) << c.args.size() << " arguments";
    EXPECT_EQ(options.output, c.output);
  }
}

// The last --engine wins, as the row giving mf and then dshow shows. The names are case-sensitive:
// "mf" is accepted and "MF" refused.
TEST(ParseApplyOptions, EngineIsDirectShowUnlessMfIsAsked) {
  const struct {
    std::vector<std::wstring> args;
    bool accepted;
    // Compared only for accepted rows; in a refused row the value is a filler.
    ApplyEngine engine;
  } cases[] = {
      {{L"in.mp4", L"logo.png", L"out.avi"}, true, APPLY_ENGINE_DSHOW},
      {{L"in.mp4", L"logo.png", L"out.avi", L"--engine", L"mf"}, true, APPLY_ENGINE_MF},
      {{L"--engine", L"mf", L"--engine", L"dshow", L"in.mp4", L"logo.png", L"out.avi"}, true,
       APPLY_ENGINE_DSHOW},
      {{L"in.mp4", L"logo.png", L"out.avi", L"--engine", L"MF"}, false, APPLY_ENGINE_DSHOW},
      {{L"in.mp4", L"logo.png", L"out.avi", L"--engine", L"ffmpeg"}, false, APPLY_ENGINE_DSHOW},
      {{L"in.mp4", L"logo.png", L"out.avi", L"--engine"}, false, APPLY_ENGINE_DSHOW},
  };
  for (const auto& c : cases) {
    ApplyOptions options;
    ApplyFailure failure;
    // The last argument labels the row in a failure. Labels are not unique: two of the accepted
    // rows end in out.avi.
    const std::wstring& last = c.args.back();
    const std::string name(last.begin(), last.end());
    EXPECT_EQ(ParseApplyOptions(c.args, &options, &failure), c.accepted) << name;
    if (c.accepted) {
      EXPECT_EQ(options.engine, c.engine) << name;
    } else {
      EXPECT_EQ(failure.exitCode, EXIT_APPLY_USAGE) << name;
      // The message must name the option both when its value is unknown and when the value is
      // missing.
      EXPECT_NE(failure.message.find(L"--engine"), std::wstring::npos) << name;
    }
  }
}

// Only the ending of the file name counts, in any letter case: "dir.mp4\out.Avi" passes, while
// "out.avi.mp4" and a bare "avi" without a dot do not. With --any-extension the same "out.mp4"
// that was refused is accepted.
TEST(ParseApplyOptions, OutputNamedOtherThanAviNeedsAnyExtension) {
  const struct {
    const wchar_t* output;
    bool anyExtension;
    bool accepted;
  } cases[] = {
      {L"out.avi", false, true},        {L"OUT.AVI", false, true},
      {L"dir.mp4\\out.Avi", false, true}, {L"out.mp4", false, false},
      {L"out", false, false},           {L"avi", false, false},
      {L"out.avi.mp4", false, false},   {L"out.mp4", true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args = {L"in.mp4", L"logo.png", c.output};
    if (c.anyExtension) args.push_back(L"--any-extension");
    ApplyOptions options;
    ApplyFailure failure;
    const std::string name(c.output, c.output + wcslen(c.output));
    EXPECT_EQ(ParseApplyOptions(args, &options, &failure), c.accepted) << name;
    // An accepted row leaves no failure to inspect.
    if (c.accepted) continue;
    EXPECT_EQ(failure.exitCode, EXIT_APPLY_USAGE) << name;
    // The refusal must point to the option that lifts the rule and also quote the output path as
    // it was typed.
    EXPECT_NE(failure.message.find(L"--any-extension"), std::wstring::npos) << name;
    EXPECT_NE(failure.message.find(c.output), std::wstring::npos) << name;
  }
}

// One path alone would be refused, yet with --help the parse succeeds. Success therefore does not
// prove that the paths are filled in: help has to be looked at first.
TEST(ParseApplyOptions, HelpWinsOverEverythingElse) {
  ApplyOptions options;
  ApplyFailure failure;
  ASSERT_TRUE(ParseApplyOptions({L"in.avi", L"--help"}, &options, &failure));
  EXPECT_TRUE(options.help);
}

}  // namespace
