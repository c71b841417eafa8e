// A drive's answer to the seek-penalty request gives its kind: none is solid-state, one is
// rotating. Proved on answers built in memory (Wine answers no such request), and on a path that
// opens nothing.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <span>
#include <string>

#include "platform/windows/WindowsDriveKinds.h"

namespace hibernest {
namespace {

struct AnswerCase {
  const char* name;
  BOOLEAN incursSeekPenalty;
  std::size_t bytes;  // of the descriptor that the drive wrote
  StorageKind kind;
};

class SeekPenaltyAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SeekPenaltyAnswer, GivesTheKind) {
  const AnswerCase& c = GetParam();
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  answer.Version = sizeof answer;
  answer.Size = sizeof answer;
  answer.IncursSeekPenalty = c.incursSeekPenalty;
  const auto bytes = std::as_bytes(std::span(&answer, 1)).first(c.bytes);
  EXPECT_EQ(WindowsDriveKinds::KindFromSeekPenalty(bytes), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekPenaltyAnswer,
    ::testing::Values(AnswerCase{"NoSeekPenalty", FALSE, sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR),
                                 StorageKind::SolidState},
                      AnswerCase{"SeekPenalty", TRUE, sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR),
                                 StorageKind::Rotating},
                      AnswerCase{"FailedRequest", FALSE, 0, StorageKind::Unknown},
                      // Version and Size only: the answer stops before the property.
                      AnswerCase{"ShortAnswer", TRUE,
                                 offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty),
                                 StorageKind::Unknown}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WindowsDriveKinds, APathThatOpensNothingIsUnknown) {
  EXPECT_EQ(WindowsDriveKinds().KindOf(R"(\\.\PhysicalDrive97)"), StorageKind::Unknown);
}

}  // namespace
}  // namespace hibernest
