// The Win32 window by keyboard and by screen reader: Tab follows the model's order, the strip's
// keys and Space reach the model, and each control reads through the system's accessibility
// interfaces (oleacc) with the model's role and name. In-process under Wine over fake disks.
#include <gtest/gtest.h>
#include <windows.h>
// After the Windows types.
#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/tests/WindowFixture.h"
#include "platform/fake/FakePlatform.h"
#include "platform/windows/WideText.h"
#include "view/win32/GdiplusSession.h"
#include "view/win32/Win32MainWindow.h"

namespace hibernest {
namespace {

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// What a screen reader reads of a window: role, name and state.
struct Reading {
  LONG Role = 0;
  std::string Name;
  LONG State = 0;
};

Reading Read(HWND window) {
  Reading reading;
  IAccessible* object = nullptr;
  const HRESULT found =
      AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&object));
  if (FAILED(found) || object == nullptr) return reading;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(object->get_accRole(self, &value)) && value.vt == VT_I4) reading.Role = value.lVal;
  VariantClear(&value);
  if (SUCCEEDED(object->get_accState(self, &value)) && value.vt == VT_I4) {
    reading.State = value.lVal;
  }
  VariantClear(&value);
  BSTR name = nullptr;
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
    reading.Name = Utf8FromWide(name);
    SysFreeString(name);
  }
  object->Release();
  return reading;
}

class Win32KeyboardAndScreenReader : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    window.reset();
    form.reset();
    testing::ReleaseSharedInstances();
    CoUninitialize();
  }
  void Open(int disks) {
    for (int n = 0; n < disks; ++n) fakes.disks.AddFixedDisk(n).AddPartition(1, 100 * 1024);
    fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::SolidState;
    form = std::make_unique<TMainForm>(fakes.platform);
    window = std::make_unique<Win32MainWindow>(*form, artwork, [](const std::string&) {});
    window->Show();
    SetForegroundWindow(window->Handle());
    Pump();
  }
  HWND W(const TControl& control) const { return window->WindowOf(control); }
  // A key as the message loop gets it: the window's own keys first, then the focused control.
  void Key(WPARAM key) {
    const MSG message{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    if (!window->HandleKey(message)) SendMessageW(message.hwnd, WM_KEYDOWN, key, 1);
    Pump();
  }

  GdiplusSession gdiplus;
  Win32Artwork artwork = Win32Artwork::Load();
  FakePlatform fakes;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<Win32MainWindow> window;
};

TEST_F(Win32KeyboardAndScreenReader, TabFollowsTheOrderAndKeysReachTheModel) {
  Open(4);
  EXPECT_EQ(GetFocus(), W(form->Disk0Image)) << "the window opens on the disk strip";
  for (const TControl* stop : std::vector<const TControl*>{
           &form->RightButton, &form->PartSizeComboBox, &form->CreateButton,
           &form->DescriptionListBox, &form->Disk0Image}) {
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), W(*stop)) << stop->Name;
  }
  Key(VK_END);
  EXPECT_EQ(form->DiskIndex, 3);
  EXPECT_EQ(form->FirstShownDisk, 1);
  EXPECT_EQ(GetFocus(), W(form->Disk2Image)) << "the focus follows the choice";
  Key(VK_HOME);
  EXPECT_EQ(form->DiskIndex, 0);

  int created = 0;
  form->CreateButton.OnClick = [&] { ++created; };
  SetFocus(W(form->CreateButton));
  Key(VK_SPACE);
  Key(VK_RETURN);
  EXPECT_EQ(created, 2);

  // A step runs: Create is off and gives the focus to the strip, whose keys choose nothing.
  form->CreateTimer.Enabled = true;
  form->UpdateControls();
  EXPECT_EQ(GetFocus(), W(form->Disk0Image));
  Key(VK_RIGHT);
  EXPECT_EQ(form->DiskIndex, 0);
  for (int i = 0; i < 5; ++i) {
    Key(VK_TAB);
    EXPECT_NE(GetFocus(), W(form->CreateButton));
  }
  form->CreateTimer.Enabled = false;
}

TEST_F(Win32KeyboardAndScreenReader, EachControlReadsWithTheModelsRoleAndName) {
  Open(2);
  struct Expected {
    const TControl* control;
    LONG role;
    std::string name;
  };
  const std::vector<Expected> table = {
      {&form->DiskPanel, ROLE_SYSTEM_LIST, "Disks"},
      {&form->Disk0Image, ROLE_SYSTEM_LISTITEM, "Disk0, 256 GB, solid-state"},
      {&form->Disk1Image, ROLE_SYSTEM_LISTITEM, "Disk1, 256 GB"},
      {&form->StatusLabel, ROLE_SYSTEM_STATUSBAR, "Disk 0: FAKE DISK 0"},
      {&form->CreateButton, ROLE_SYSTEM_PUSHBUTTON, "Create"},
      {&form->DeleteButton, ROLE_SYSTEM_PUSHBUTTON, "Delete"},
      {&form->RightButton, ROLE_SYSTEM_PUSHBUTTON, "Next disks"},
  };
  for (const Expected& expected : table) {
    const Reading reading = Read(W(*expected.control));
    EXPECT_EQ(reading.Role, expected.role) << expected.control->Name;
    EXPECT_EQ(reading.Name, expected.name) << expected.control->Name;
  }
  EXPECT_TRUE(Read(W(form->Disk0Image)).State & STATE_SYSTEM_SELECTED);
  EXPECT_FALSE(Read(W(form->Disk1Image)).State & STATE_SYSTEM_SELECTED);
  EXPECT_TRUE(Read(W(form->DeleteButton)).State & STATE_SYSTEM_UNAVAILABLE);
  EXPECT_FALSE(Read(W(form->CreateButton)).State & STATE_SYSTEM_UNAVAILABLE);

  // The status line reads what the model says, as it changes.
  form->StatusText = "Creating.....Done.";
  form->UpdateControls();
  EXPECT_EQ(Read(W(form->StatusLabel)).Name, "Disk 0: FAKE DISK 0, Creating.....Done.");
  // So does the size note, an alert that comes with a size too small for the memory.
  EXPECT_EQ(Read(W(form->SizeNoteLabel)).Role, ROLE_SYSTEM_ALERT);
  EXPECT_EQ(Read(W(form->SizeNoteLabel)).Name, "");
  form->PhysicalMemorySize = 25630;
  form->UpdateControls();
  EXPECT_EQ(Read(W(form->SizeNoteLabel)).Name,
            "2 GB is below the 25630 MB of memory. Rapid Start needs at least the memory: "
            "hibernest --create --size 25630");
  // The help list keeps its lines' text for a screen reader.
  wchar_t line[64] = {};
  SendMessageW(W(form->DescriptionListBox), LB_GETTEXT, 8, reinterpret_cast<LPARAM>(line));
  EXPECT_EQ(Utf8FromWide(line), "How to activate?");
}

}  // namespace
}  // namespace hibernest
