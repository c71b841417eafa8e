#pragma once

// A check shared by the tests of the table wrapper: an edit that must be
// refused leaves the table in memory and the image on disk as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "platform/linux/FdiskTable.h"

namespace hibernest::images {

inline void ExpectRefusedEditChangesNothing(const std::string& image,
                                            const std::function<FdiskResult(FdiskTable&)>& edit) {
  const std::string bytes = ImageContent(image);
  {
    FdiskTable::Opened opened = FdiskTable::Open(image, FdiskTable::Access::ReadWrite);
    ASSERT_TRUE(opened.Table) << opened.Error;
    const std::vector<FdiskEntry> entries = opened.Table->Label().Entries;
    EXPECT_FALSE(edit(*opened.Table).Ok());
    EXPECT_EQ(opened.Table->Label().Entries, entries);
    EXPECT_TRUE(opened.Table->Write().Ok());  // nothing to write
  }
  EXPECT_TRUE(ImageContent(image) == bytes);
}

}  // namespace hibernest::images
