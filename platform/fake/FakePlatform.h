/*
 * Builds one Platform over a whole set of in-memory fakes, so a test can choose what the code
 * under test sees and later look at what it did. Members are initialized in the order they are
 * declared, and two of them are built from earlier ones, so the order below matters.
 */
#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/fake/FakeChangeRecord.h"
#include "platform/fake/FakeChildProcesses.h"
#include "platform/fake/FakeConsole.h"
#include "platform/fake/FakeDiskAccess.h"
#include "platform/fake/FakeDiskDevices.h"
#include "platform/fake/FakeDriveKinds.h"
#include "platform/fake/FakeFirmwareTables.h"
#include "platform/fake/FakePowerControl.h"
#include "platform/fake/FakePrompt.h"
#include "platform/fake/FakeRapidStartWakeup.h"
#include "platform/fake/FakeReadinessFacts.h"
#include "platform/fake/FakeScriptFiles.h"
#include "platform/fake/FakeSystem.h"
#include "platform/fake/FakeSystemVersion.h"
#include "platform/fake/LoopDispatcher.h"
#include "system/SmbiosMemoryModules.h"

namespace hibernest {

// Every port with its fake, bundled for tests: set the fakes up, then hand
// `platform` to the code under test.
struct FakePlatform {
  FakeProcessEnvironment process;
  FakeConsole console;
  FakeInstanceRegistry instances;
  FakePause pause;
  FakeScriptFiles scripts;
  std::shared_ptr<FakeChildProcesses> children = std::make_shared<FakeChildProcesses>();
  std::shared_ptr<LoopDispatcher> dispatcher = std::make_shared<LoopDispatcher>();
  FakeDiskDevices disks;
  FakeDriveKinds driveKinds;
  FakeFirmwareTables firmware;
  // Takes `firmware` in its initializer, so it must stay declared after it.
  SmbiosMemoryModules memory{firmware};  // the modules of the table the test built
  FakeSystemVersion system;
  FakePowerControl power;
  FakePrompt prompt;
  FakeReadinessFacts readiness;
  FakeDiskAccess access;
  FakeRapidStartWakeup wakeup;
  FakeChangeRecord changes;
  // Stays last, since its initializer uses the members above, which must be constructed first.
  // `firmware` is not in the list: the platform gets `memory`, which is built on it.
  Platform platform{process,    console,   instances,  pause,  scripts, children,
                    dispatcher, disks,     driveKinds, memory, system,  power,
                    prompt,     readiness, access,     wakeup, changes};
};

}  // namespace hibernest
