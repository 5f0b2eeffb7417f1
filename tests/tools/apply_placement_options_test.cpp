// The command line's placement, opacity and time options, worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_options.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The fixed paths satisfy the rules on path count and extension, so a refusal comes from the extra
// arguments.
bool Parse(std::vector<std::wstring> extra, ApplyOptions* options, ApplyFailure* failure) {
  std::vector<std::wstring> args = {L"in.avi", L"logo.png", L"out.avi"};
  args.insert(args.end(), extra.begin(), extra.end());
  return ParseApplyOptions(args, options, failure);
}

// A single margin number sets both directions, and fit:10 sets width and height alike. The fade-in
// alone is enough to make the options timed.
TEST(ParsePlacementOptions, TheReadmeExample) {
  ApplyOptions options;
  ApplyFailure failure;
  ASSERT_TRUE(Parse({L"--position", L"bottom-right", L"--size", L"fit:10", L"--margin", L"16",
                     L"--opacity", L"70", L"--fade-in", L"1"},
                    &options, &failure))
      << Narrow(failure.message);
  ASSERT_TRUE(options.placed);
  EXPECT_EQ(static_cast<DWORD>(KVSP_FIT), options.placement.dwMode);
  EXPECT_EQ(static_cast<DWORD>(KVSP_BOTTOM_RIGHT), options.placement.dwAnchor);
  EXPECT_EQ(1000, options.placement.lWidth);  // a tenth: 1000 / 10000
  EXPECT_EQ(1000, options.placement.lHeight);
  EXPECT_EQ(16, options.placement.lMarginX);
  EXPECT_EQ(16, options.placement.lMarginY);
  EXPECT_EQ(179u, options.placement.dwOpacity);  // 178.5 up
  ASSERT_TRUE(options.timed);
  EXPECT_EQ(0, options.window.start);
  // Without --to the window has no end, which is held as the largest 64-bit value.
  EXPECT_EQ(INT64_MAX, options.window.stop);
  EXPECT_EQ(10000000, options.window.fadeIn);  // one second in 100 ns units
  EXPECT_EQ(0, options.window.fadeOut);
  EXPECT_EQ(S_OK, CheckPlacement(options.placement));
  EXPECT_EQ(S_OK, CheckTimeWindow(options.window));
}

// The two flags tell whether any such option was given; the test above shows both of them set.
TEST(ParsePlacementOptions, DefaultsLeaveTheFilterAlone) {
  ApplyOptions options;
  ApplyFailure failure;
  ASSERT_TRUE(Parse({}, &options, &failure));
  EXPECT_FALSE(options.placed);
  EXPECT_FALSE(options.timed);
}

// The mode depends on which options appear. A position or margin without --size gives KVSP_NATIVE,
// while opacity alone gives KVSP_STRETCH. Opacity is scaled from percent to 0..255 and rounded:
// 0.2 * 255 / 100 = 0.51 becomes 1.
TEST(ParsePlacementOptions, EachValueAsWorked) {
  struct Case {
    std::vector<std::wstring> args;
    DWORD mode, anchor;
    // The meaning of w and h follows the mode. For a fit they are hundredths of a percent, so 12.5
    // becomes 1250, and 0 when no number is given. For a box they are the numbers typed, with 0
    // for a side left out.
    LONG mx, my, w, h;
    DWORD opacity;
  };
  const Case cases[] = {
      // A place alone keeps the picture's size.
      {{L"--position", L"center"}, KVSP_NATIVE, KVSP_CENTER, 0, 0, 0, 0, 255},
      {{L"--margin=5,-3"}, KVSP_NATIVE, KVSP_TOP_LEFT, 5, -3, 0, 0, 255},
      {{L"--size", L"stretch", L"--position", L"top"}, KVSP_STRETCH, KVSP_TOP, 0, 0, 0, 0, 255},
      {{L"--size", L"native"}, KVSP_NATIVE, KVSP_TOP_LEFT, 0, 0, 0, 0, 255},
      {{L"--size", L"fit"}, KVSP_FIT, KVSP_TOP_LEFT, 0, 0, 0, 0, 255},
      {{L"--size", L"fit:12.5"}, KVSP_FIT, KVSP_TOP_LEFT, 0, 0, 1250, 1250, 255},
      {{L"--size", L"fit:100"}, KVSP_FIT, KVSP_TOP_LEFT, 0, 0, 10000, 10000, 255},
      {{L"--size", L"200x"}, KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 200, 0, 255},
      {{L"--size", L"x50"}, KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 0, 50, 255},
      {{L"--size=320x240", L"--position=bottom-left"}, KVSP_BOX, KVSP_BOTTOM_LEFT, 0, 0, 320, 240, 255},
      {{L"--opacity", L"0"}, KVSP_STRETCH, KVSP_TOP_LEFT, 0, 0, 0, 0, 0},
      {{L"--opacity", L"50"}, KVSP_STRETCH, KVSP_TOP_LEFT, 0, 0, 0, 0, 128},  // 127.5 up
      {{L"--opacity", L"100"}, KVSP_STRETCH, KVSP_TOP_LEFT, 0, 0, 0, 0, 255},
      {{L"--opacity", L"0.2"}, KVSP_STRETCH, KVSP_TOP_LEFT, 0, 0, 0, 0, 1},  // 0.51
  };
  for (const Case& c : cases) {
    ApplyOptions options;
    ApplyFailure failure;
    // A refused row ends the whole test, so later rows go unchecked. The label is the row's first
    // argument, which many rows share.
    ASSERT_TRUE(Parse(c.args, &options, &failure)) << Narrow(c.args[0]) << ": " << Narrow(failure.message);
    const KVSUBPIC_PLACEMENT& p = options.placement;
    EXPECT_EQ(c.mode, p.dwMode) << Narrow(c.args[0]);
    EXPECT_EQ(c.anchor, p.dwAnchor) << Narrow(c.args[0]);
    EXPECT_EQ(c.mx, p.lMarginX) << Narrow(c.args[0]);
    EXPECT_EQ(c.my, p.lMarginY) << Narrow(c.args[0]);
    EXPECT_EQ(c.w, p.lWidth) << Narrow(c.args[0]);
    EXPECT_EQ(c.h, p.lHeight) << Narrow(c.args[0]);
    EXPECT_EQ(c.opacity, p.dwOpacity) << Narrow(c.args[0]);
    EXPECT_EQ(S_OK, CheckPlacement(p)) << Narrow(c.args[0]);
  }
}

// Seconds are multiplied by 10,000,000: 1.5 gives 15000000, and 0.0000001 gives 1, the smallest
// step there is. The fade-out is allowed here because --to supplies a stop.
TEST(ParsePlacementOptions, TimesInSeconds) {
  ApplyOptions options;
  ApplyFailure failure;
  ASSERT_TRUE(Parse({L"--from", L"1.5", L"--to=2", L"--fade-out", L"0.0000001"}, &options,
                    &failure))
      << Narrow(failure.message);
  EXPECT_EQ(15000000, options.window.start);
  EXPECT_EQ(20000000, options.window.stop);
  EXPECT_EQ(0, options.window.fadeIn);
  EXPECT_EQ(1, options.window.fadeOut);
}

// Several rows sit just past a limit: fit:101 and opacity 101 exceed 100 percent, fit:10.125 and
// 12.345 have a third decimal, and 0.00000001 seconds is a tenth of one time unit. A side may be
// left out of a box, but "0x10" shows that it may not be given as 0.
TEST(ParsePlacementOptions, BadValuesNameTheOption) {
  const std::vector<std::vector<std::wstring>> bad = {
      {L"--position", L"middle"},    {L"--position"},           {L"--margin", L"1,2,3"},
      {L"--margin", L"a"},           {L"--size", L"fit:0"},     {L"--size", L"fit:101"},
      {L"--size", L"fit:10.125"},    {L"--size", L"x"},         {L"--size", L"0x10"},
      {L"--size", L"-5x"},           {L"--size", L"10x10x"},    {L"--size", L"big"},
      {L"--opacity", L"101"},        {L"--opacity", L"-1"},     {L"--opacity", L"12.345"},
      {L"--from", L"-1"},            {L"--from", L"0.00000001"}, {L"--to", L"1e3"},
      {L"--fade-in", L"-1"},         {L"--fade-in"},
  };
  for (const auto& args : bad) {
    ApplyOptions options;
    ApplyFailure failure;
    EXPECT_FALSE(Parse(args, &options, &failure)) << Narrow(args[0]);
    EXPECT_EQ(EXIT_APPLY_USAGE, failure.exitCode) << Narrow(args[0]);
    // Each row starts with the option at fault, so its name must appear in the message.
    EXPECT_NE(std::wstring::npos, failure.message.find(args[0])) << Narrow(failure.message);
    // The message has to stay on one line.
    EXPECT_EQ(std::wstring::npos, failure.message.find(L'\n')) << Narrow(failure.message);
  }
  // Windows that cannot be: a stop not after the start, a fade-out with no stop.
  for (const std::vector<std::wstring>& args :
       {std::vector<std::wstring>{L"--from", L"2", L"--to", L"1"},
        std::vector<std::wstring>{L"--fade-out", L"1"}}) {
    ApplyOptions options;
    ApplyFailure failure;
    // Every value here is valid by itself; the refusal comes from the window as a whole, as with a
    // start of 20000000 against a stop of 10000000.
    EXPECT_FALSE(Parse(args, &options, &failure)) << Narrow(args[0]);
    EXPECT_EQ(EXIT_APPLY_USAGE, failure.exitCode);
    // The fault may lie between two options, so the test asks only that some option is mentioned,
    // not which one.
    EXPECT_NE(std::wstring::npos, failure.message.find(L"--")) << Narrow(failure.message);
  }
}

}  // namespace
