// libFuzzer target of the privileged helper's request reader: any bytes after a
// valid greeting are cut into frames and answered on fake ports, never a crash,
// and no script is written that does not parse, nothing but the interpreter starts
// and no change of the Rapid Start settings outside their range is carried out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diskpart/ScriptParser.h"
#include "helper/HelperServer.h"
#include "platform/fake/FakeChangeRecord.h"
#include "platform/fake/FakeChildProcesses.h"
#include "platform/fake/FakeDiskDevices.h"
#include "platform/fake/FakeFirmwareTables.h"
#include "platform/fake/FakeRapidStartWakeup.h"
#include "platform/fake/FakeScriptFiles.h"

namespace {

class NoSink final : public hibernest::FrameSink {
 public:
  void Send(const hibernest::Frame&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hibernest;
  FakeDiskDevices disks;
  disks.AddFixedDisk(0).AddPartition(1, 1024);
  FakeFirmwareTables firmware;
  FakeScriptFiles scripts;
  FakeChildProcesses children;
  FakeRapidStartWakeup wakeup;
  FakeChangeRecord changes;
  wakeup.State = {WakeupValues{kWakeOnTimer, 30}, WakeupProblem::None, {}};
  NoSink sink;
  HelperSetup setup{{{disks.DrivePath(0), false}},
                    true,
                    "/run/hibernest-helper.fuzz/",
                    {"/usr/bin/hibernest-diskpart", true, 5, {}}};
  {
    HelperServer server({disks, firmware, scripts, children, wakeup, changes}, setup, sink);
    FrameReader reader;
    reader.Append(
        EncodeFrame(Frame{FrameKind::Hello, 1, WireWriter().U32(kHelperProtocolVersion).Take()}));
    reader.Append(std::string_view(reinterpret_cast<const char*>(data), size));
    while (const auto frame = reader.Next()) {
      if (!server.Handle(*frame)) break;
    }
  }
  for (const auto& [path, content] : scripts.Files) {
    if (!ParseScript(content).Ok()) __builtin_trap();
  }
  for (const auto& arguments : children.Started()) {
    if (arguments.empty() || arguments[0] != "/usr/bin/hibernest-diskpart") __builtin_trap();
  }
  for (const WakeupChange& change : wakeup.Changes) {
    if (!IsValidChange(change)) __builtin_trap();
  }
  for (const std::string& note : changes.Written) {
    if (note.size() > kMaxChangeNote) __builtin_trap();
  }
  return 0;
}
