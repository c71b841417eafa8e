#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakePlatform.h"
#include "system/OsVersion.h"
#include "system/PowerMan.h"
#include "system/WmiInfo.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest::testing {

// Forgets every shared instance a window makes, so the next test starts anew.
inline void ReleaseSharedInstances() {
  TOsVersion::ReleaseInstance();
  TWmiInfo::ReleaseInstance();
  TDisk::ReleaseInstance();
  TPowerMan::ReleaseInstance();
  TDebugConsole::ReleaseInstance();
}

// A main window on fake ports. Set the fakes up, then call Open (construction
// and FormShow) or Construct (construction only).
class WindowFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kMB = FakeDiskDevices::kMB;

  void TearDown() override {
    form.reset();
    ReleaseSharedInstances();
  }

  // Installed memory as one DIMM of `mb` MB (at most 32767).
  void InstallMemory(std::uint16_t mb) {
    SmbiosFixture table;
    Device module;
    module.Size = SizeMb(mb);
    table.Add(module).End();
    fakes.firmware.Table = table.Bytes;
  }

  // A fixed MBR disk with one NTFS partition and a product name.
  FakeDiskDevices::Disk& AddDisk(std::int32_t number, const std::string& product = "") {
    auto& disk = fakes.disks.AddFixedDisk(number);
    disk.ProductId = product.empty() ? "DISK" + std::to_string(number) : product;
    disk.AddPartition(1, 100 * 1024);
    return disk;
  }

  TMainForm& Construct() {
    form = std::make_unique<TMainForm>(fakes.platform);
    return *form;
  }
  TMainForm& Open() {
    Construct();
    form->FormShow();
    return *form;
  }

  // Every log line so far.
  static const std::vector<std::string>& Log() {
    return TDebugConsole::GetInstance(false).PendingLines();
  }
  // The log lines written after the first `mark` lines.
  static std::vector<std::string> LogSince(std::size_t mark) {
    const auto& lines = Log();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()};
  }
  // The log lines that start with `key`, in order.
  static std::vector<std::string> LogLines(const std::string& key) {
    std::vector<std::string> found;
    for (const auto& line : Log()) {
      if (line.rfind(key, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Captions of the three slot labels, "" for an empty slot.
  std::vector<std::string> ShownDisks() const {
    std::vector<std::string> shown;
    for (const TSmoothLabel* label : {&form->Disk0Label, &form->Disk1Label, &form->Disk2Label}) {
      shown.push_back(label->Visible ? label->Caption : "");
    }
    return shown;
  }
  // Which slot's frame is raised, -1 for none.
  int RaisedSlot() const {
    const TPanel* frames[] = {&form->SubDisk0Panel, &form->SubDisk1Panel, &form->SubDisk2Panel};
    for (int s = 0; s < 3; ++s) {
      if (frames[s]->BevelOuter == TBevel::Raised) return s;
    }
    return -1;
  }
  std::string SelectedSize() const {
    const auto& box = form->PartSizeComboBox;
    return box.ItemIndex < 0 ? "" : box.Items[static_cast<std::size_t>(box.ItemIndex)].Caption;
  }

  FakePlatform fakes;
  std::unique_ptr<TMainForm> form;
};

}  // namespace hibernest::testing
