// A tool's output becomes progress lines as it comes: what runs, the lines that
// say how far it got (percentages by whole numbers), its end; notes are left out.
#include <gtest/gtest.h>

#include "platform/fake/FakeCommandConsole.h"
#include "platform/linux/ToolProgress.h"

namespace hibernest {
namespace {

TEST(ToolProgressTest, RelaysHowFarTheToolGotAsItComes) {
  FakeCommandConsole console;
  ToolProgress progress(&console, "ntfsresize");
  progress.Started("ntfsresize --size 1 /dev/loop0");
  progress.Add("ntfsresize v2022.10.3\nChecking filesystem consistency ...\n  0.00 percent");
  EXPECT_EQ(console.Out,
            "Progress: running ntfsresize --size 1 /dev/loop0\n"
            "Progress: ntfsresize: Checking filesystem consistency ...\n");
  progress.Add(" completed\r  0.37 percent completed\r  1.02 percent completed\r");
  progress.Add("  1.99 percent completed\r100.00 percent completed\nIMPORTANT: advice\n");
  progress.Ended(0);
  EXPECT_EQ(console.Out,
            "Progress: running ntfsresize --size 1 /dev/loop0\n"
            "Progress: ntfsresize: Checking filesystem consistency ...\n"
            "Progress: ntfsresize: 0 percent completed\n"
            "Progress: ntfsresize: 1 percent completed\n"
            "Progress: ntfsresize: 100 percent completed\n"
            "Progress: ntfsresize is done\n");

  FakeCommandConsole resize;
  ToolProgress passes(&resize, "resize2fs");
  passes.Add("Begin pass 2 (max = 40961)\nRelocating blocks      XXXX");
  passes.Ended(1);
  EXPECT_EQ(resize.Out,
            "Progress: resize2fs: Begin pass 2 (max = 40961)\n"
            "Progress: resize2fs ended with status 1\n");
}

}  // namespace
}  // namespace hibernest
