// The restart object holds the right to restart while it lives and asks for the restart
// whatever the right's answer. Proved on a fake power control that records every call.
#include <gtest/gtest.h>

#include "diag/DebugConsole.h"
#include "platform/fake/FakePowerControl.h"
#include "system/PowerMan.h"

namespace hibernest {
namespace {

// Drives the shared restart object with a fake power control that counts rights taken and given
// back and keeps each restart request. The fake is a fixture member, so it is still alive when
// TearDown releases the shared object, which may then give its right back.
class PowerManTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TPowerMan::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }
  FakePowerControl power;
};

TEST_F(PowerManTest, RestartAsksOnceForTheRightAndThenForTheRestart) {
  TPowerMan& man = TPowerMan::GetInstance(power);
  EXPECT_TRUE(man.PrivilegeEnabled);
  EXPECT_EQ(&TPowerMan::GetInstance(power), &man);
  EXPECT_EQ(power.Acquired, 1);

  EXPECT_TRUE(man.Restart());
  EXPECT_TRUE(man.Restart("Hibernation partition created", 30));
  using Request = std::pair<std::string, std::uint32_t>;
  // A restart without arguments is passed on as an empty message and a delay of 0.
  EXPECT_EQ(power.Requests, (std::vector<Request>{{"", 0}, {"Hibernation partition created", 30}}));
  EXPECT_EQ(power.Acquired, 1);
  // The right is held across both restarts; it is given back only when the object goes.
  EXPECT_EQ(power.Released, 0);
  EXPECT_EQ(TDebugConsole::GetInstance(false).PendingLines().front(), "Restart requested");
}

TEST_F(PowerManTest, WithoutTheRightTheRefusedRestartIsOnlyLogged) {
  power.CanAcquire = false;
  power.AcceptsReboot = false;
  TPowerMan& man = TPowerMan::GetInstance(power);
  EXPECT_FALSE(man.PrivilegeEnabled);
  EXPECT_EQ(man.PrivilegeDetail, "not allowed");
  EXPECT_FALSE(man.Restart());
  // The request is sent even though the right was refused, leaving the final decision to the power
  // control.
  EXPECT_EQ(power.Requests.size(), 1u);
  EXPECT_EQ(TDebugConsole::GetInstance(false).PendingLines(),
            (std::vector<std::string>{"Restart requested", "PrivilegeEnabled=false (not allowed)",
                                      "Restart refused: refused"}));
}

TEST(PrivilegeTest, GivesBackOnlyARightItGained) {
  for (const bool granted : {true, false}) {
    // A fresh fake per pass keeps the counts at one attempt each. The inner block ends the
    // privilege's life before they are checked.
    FakePowerControl power;
    power.CanAcquire = granted;
    { const TPrivilege privilege(power); }
    EXPECT_EQ(power.Acquired, 1);
    // The attempt is counted in both passes, but only a granted right is given back: 1 release
    // when granted, 0 when refused.
    EXPECT_EQ(power.Released, granted ? 1 : 0) << "granted=" << granted;
  }
}

}  // namespace
}  // namespace hibernest
