#pragma once
// The create and delete workflows' test fixture: a main window on fake disks whose scripts go to
// a fake interpreter that records them and plays what the test decides.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/WindowFixture.h"

namespace hibernest::testing {

using Lines = std::vector<std::string>;
const Guid kBasicData = *Guid::Parse("{EBD0A0A2-B9C5-4433-87C0-68B6DD99C7C7}");
const Guid kRapidStart = *Guid::Parse(kRapidStartGptType);

// Stands in for the interpreter: reads the script the window saved, records
// it, and lets the test decide its exit code and its effect on the fake disks.
class FakeInterpreter final : public ChildProcesses {
 public:
  explicit FakeInterpreter(FakeScriptFiles& files) : Files_(files) {}

  ChildStart Start(const std::vector<std::string>& arguments) override {
    Arguments.push_back(arguments);
    Lines lines;
    std::istringstream text(Files_.Files[ScriptPath]);
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    Scripts.push_back(lines);
    if (!StartFailure.empty()) return {nullptr, StartFailure};
    Running = true;
    const std::uint32_t code = Answer ? Answer(lines) : 0;
    return {std::make_unique<Played>(Said ? Lines{Said(lines)} : Output, code, Running), {}};
  }

  std::string ScriptPath;
  std::function<std::uint32_t(const Lines&)> Answer;
  std::function<std::string(const Lines&)> Said;  // set: what each run writes, instead of Output
  std::string StartFailure;                       // set: no run starts, for this reason
  std::vector<Lines> Scripts;
  std::vector<std::vector<std::string>> Arguments;  // of each start, with the program first
  Lines Output;                                     // what every run writes, one piece at a time
  std::atomic<bool> Running{false};                 // from a start until its output is all read

 private:
  class Played final : public ChildProcess {
   public:
    Played(const Lines& output, std::uint32_t code, std::atomic<bool>& running)
        : Output_(output.begin(), output.end()), Code_(code), Running_(running) {}
    std::size_t ReadOutput(char* buffer, std::size_t capacity) override {
      if (Output_.empty()) {
        Running_ = false;
        return 0;
      }
      const std::size_t got = std::min(capacity, Output_.front().size());
      std::copy_n(Output_.front().data(), got, buffer);
      Output_.front().erase(0, got);
      if (Output_.front().empty()) Output_.pop_front();
      return got;
    }
    std::uint32_t WaitForExit() override { return Code_; }

   private:
    std::deque<std::string> Output_;
    std::uint32_t Code_;
    std::atomic<bool>& Running_;
  };
  FakeScriptFiles& Files_;
};

inline bool Has(const Lines& script, const std::string& line) {
  for (const auto& l : script) {
    if (l == line) return true;
  }
  return false;
}
// The second line of a script: what it does.
inline std::string Verb(const Lines& script) { return script.size() > 1 ? script[1] : ""; }

class WorkflowsTest : public WindowFixture {
 protected:
  // A window of a newer system (code -1) or of `code` on the fake disks.
  TMainForm& OpenWith(std::int32_t code = -1) {
    form = std::make_unique<TMainForm>(platform);
    interpreter->ScriptPath = form->ScriptPath;
    form->FormShow();
    form->PlatformCode = code;
    form->PartIdUseIo = code >= 1 && code <= 3;
    form->DiskPartResize = !form->PartIdUseIo;
    return *form;
  }

  // Runs timers and script ends until the workflow is idle; the number of
  // ticks, or -1 when it has not ended after 100.
  int RunToEnd() {
    for (int tick = 1; tick <= 100; ++tick) {
      form->StatusTimer.Fire();
      form->CreateTimer.Fire();
      form->DeleteTimer.Fire();
      if (form->ExecuteStatus == 1) {
        fakes.dispatcher->RunUntil([this] { return form->ExecuteStatus != 1; });
      }
      if (!form->WorkflowRunning()) return tick;
    }
    return -1;
  }
  std::vector<std::string> Verbs() const {
    std::vector<std::string> verbs;
    for (const auto& s : interpreter->Scripts) verbs.push_back(Verb(s));
    return verbs;
  }

  FakeDiskDevices::Disk& Drive(std::int32_t n) { return *fakes.disks.FindDisk(n); }
  PartitionEntry* Entry(std::int32_t disk, std::int32_t number) {
    for (auto& e : Drive(disk).Layout.Entries) {
      if (e.PartitionNumber == number) return &e;
    }
    return nullptr;
  }
  // The effect of a create: a partition at `offsetMB` with number `number`.
  void Created(std::int32_t disk, std::int64_t offsetMB, std::int64_t sizeMB, bool typed,
               std::int32_t number) {
    auto& d = Drive(disk);
    if (d.Layout.PartitionStyle == PartitionStyleGpt) {
      d.AddGptPartition(offsetMB, sizeMB, typed ? kRapidStart : kBasicData).PartitionNumber =
          number;
    } else {
      d.AddPartition(offsetMB, sizeMB, typed ? 0x84 : 0x07).PartitionNumber = number;
    }
  }

  std::shared_ptr<FakeInterpreter> interpreter = std::make_shared<FakeInterpreter>(fakes.scripts);
  Platform platform{
      fakes.process,    fakes.console,   fakes.instances,  fakes.pause,  fakes.scripts, interpreter,
      fakes.dispatcher, fakes.disks,     fakes.driveKinds, fakes.memory, fakes.system,  fakes.power,
      fakes.prompt,     fakes.readiness, fakes.access,     fakes.wakeup, fakes.changes};
};

}  // namespace hibernest::testing
