// The drive options are taken out of a command line in their order, and the
// rest is left as it was. Proved on a table of argument lists.
#include <gtest/gtest.h>

#include "disk/DriveOptions.h"

namespace hibernest {
namespace {

using Args = std::vector<std::string>;
using Drives = std::vector<ListedDrive>;

TEST(DriveOptionsTest, TakesDrivesInTheOrderGiven) {
  struct Case {
    Args arguments;
    Drives drives;
    Args remaining;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"/DEBUG"}, {}, {"/DEBUG"}},
      {{"--disk", "a.img", "/DEBUG", "--removable-disk", "/dev/sdb", "--disk", "/dev/loop3"},
       {{"a.img", false}, {"/dev/sdb", true}, {"/dev/loop3", false}},
       {"/DEBUG"}},
      {{"--removable-disk=stick.img", "--disk=my disk.img"},
       {{"stick.img", true}, {"my disk.img", false}},
       {}},
      // The word after an option is its path, whatever it looks like.
      {{"--disk", "--removable-disk"}, {{"--removable-disk", false}}, {}},
      // Options are matched whole: no prefixes, no other case.
      {{"--disks", "x", "--DISK", "y", "-disk", "z"},
       {},
       {"--disks", "x", "--DISK", "y", "-disk", "z"}},
      // After "--" nothing more is taken.
      {{"--disk", "a.img", "--", "--disk", "b.img"}, {{"a.img", false}}, {"--", "--disk", "b.img"}},
  };
  for (const Case& c : cases) {
    const DriveOptions options = DriveOptions::Parse(c.arguments);
    EXPECT_TRUE(options.Ok()) << options.Error;
    EXPECT_EQ(options.Drives, c.drives);
    EXPECT_EQ(options.Remaining, c.remaining);
  }
}

TEST(DriveOptionsTest, MissingAndRepeatedPathsAreErrors) {
  struct Case {
    Args arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--disk"}, "--disk needs the path"},
      {{"a", "--removable-disk"}, "--removable-disk needs the path"},
      {{"--disk="}, "--disk needs the path"},
      {{"--disk", ""}, "--disk needs the path"},
      // Two numbers for one drive would let a later step reach it under either.
      {{"--disk", "a.img", "--removable-disk=a.img"}, "a.img is named twice"},
  };
  for (const Case& c : cases) {
    const DriveOptions options = DriveOptions::Parse(c.arguments);
    EXPECT_FALSE(options.Ok()) << c.error;
    EXPECT_EQ(options.Error.rfind(c.error, 0), 0u) << options.Error;
  }
}

}  // namespace
}  // namespace hibernest
