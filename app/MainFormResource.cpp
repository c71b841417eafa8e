// The form resource of the main window: every control's place, size, caption,
// style and event, set in one place.
#include <string>

#include "app/MainForm.h"

namespace hibernest {
namespace {

// Sets only name, parent and bounds, so other properties keep their defaults until a later line
// sets them. Bounds read left, top, width, height, relative to the parent: NoteLabel at {0, 27,
// 460, 13} ends at 27 + 13 = 40, the height of its parent TopPanel.
void Place(TControl& control, const std::string& name, TControl* parent, TBounds bounds) {
  control.Name = name;
  control.Parent = parent;
  control.Bounds = bounds;
}

// The heights passed in are negative, which in Windows font terms asks for the character height
// without the extra leading of the cell.
TFont Tahoma(std::int32_t height, TColor color = clWindowText, bool bold = false) {
  return TFont{"Tahoma", height, color, bold};
}

// The arrow buttons are dark, so their white arrows stand out.
constexpr TColor kArrowBody = 0x7A6450;

// Eleven blanks indent the second line of a step under its text.
const std::string kStepIndent(11, ' ');

}  // namespace

// Only sets properties and starts no work: the timers stay off, and both arrows, the size note and
// the console box begin hidden. The handlers capture a plain this, so the form must not move or go
// away while a control or timer can still fire.
void TMainForm::LoadFormResource() {
  Frame.Caption = "Vantor - Intel Rapid Start";
  Frame.ClientWidth = 700;
  Frame.ClientHeight = 349;
  // The positions below are absolute numbers worked out for the 700 by 349 client area; a resized
  // window would leave the controls where they are.
  Frame.Sizeable = false;
  Frame.MinimizeButton = true;
  Frame.MaximizeButton = false;
  Frame.ScreenCenter = true;
  Frame.Font = Tahoma(-11);

  // The background reaches past the client area's bottom edge; it is cut there.
  Place(MainImage, "MainImage", nullptr, {0, 8, 700, 350});
  MainImage.Picture = TPicture::Background;
  Place(Image1, "Image1", nullptr, {472, 73, 220, 177});
  Image1.Picture = TPicture::Illustration;

  // TopPanel and DiskPanel share this height without a gap: 40 + 180 = 220. Changing one means
  // changing the other.
  Place(Panel1, "Panel1", nullptr, {8, 83, 460, 220});
  Place(TopPanel, "TopPanel", &Panel1, {0, 0, 460, 40});
  Place(StatusLabel, "StatusLabel", &TopPanel, {0, 0, 460, 27});
  StatusLabel.Font = Tahoma(-19);
  StatusLabel.GradientTop = clGray;
  StatusLabel.GradientBottom = clBlack;
  StatusLabel.Place = TCaptionPlace::BottomLeft;
  Place(NoteLabel, "NoteLabel", &TopPanel, {0, 27, 460, 13});
  NoteLabel.Caption =
      "Please make sure the hard disk have enough space to create the hidden partition.";
  NoteLabel.Font = Tahoma(-11, clRed);

  // The width divides into an arrow strip of 20, room for three slots of 140 and a second strip of
  // 20: 20 + 3 * 140 = 440 is where RightPanel starts, and 440 + 20 = 460.
  Place(DiskPanel, "DiskPanel", &Panel1, {0, 40, 460, 180});
  Place(LeftPanel, "LeftPanel", &DiskPanel, {0, 0, 20, 180});
  Place(LeftButton, "LeftButton", &LeftPanel, {4, 158, 16, 16});
  LeftButton.Symbol = TButtonSymbol::ArrowLeft;
  LeftButton.SymbolColor = clWhite;
  LeftButton.Color = kArrowBody;
  LeftButton.CornerRadius = 3;
  LeftButton.Visible = false;
  LeftButton.OnClick = [this] { LeftButtonClick(); };

  std::int32_t slotIndex = 0;
  for (const TDiskSlot& slot : DiskSlots()) {
    const std::string n = std::to_string(slotIndex);
    // The position in the loop gives both the names and the left edge: slot 2 becomes Disk2Panel
    // at 20 + 140 * 2 = 300 and ends at 440.
    Place(slot.Panel, "Disk" + n + "Panel", &DiskPanel, {20 + 140 * slotIndex, 0, 140, 180});
    Place(slot.Label, "Disk" + n + "Label", &slot.Panel, {0, 150, 140, 30});
    slot.Label.Font = Tahoma(-19);
    slot.Label.GradientTop = clMedGray;
    slot.Label.GradientBottom = clGray;
    slot.Label.Place = TCaptionPlace::Center;
    // The frame fills the upper 150 of the slot and the label the lower 30, together the slot's
    // height of 180.
    Place(slot.Frame, "SubDisk" + n + "Panel", &slot.Panel, {0, 0, 140, 150});
    Place(slot.Image, "Disk" + n + "Image", &slot.Frame, {0, 0, 140, 150});
    slot.Image.Picture = TPicture::Disk;
    slot.Image.Center = true;
    slot.Image.ShowHint = true;
    slot.Image.Tag = slotIndex;
    // The handler outlives the loop, so it must refer to the control itself and not to slot, which
    // ends with each pass. The images share one method, which learns from its argument which of
    // them was clicked.
    TImage& image = slot.Image;
    image.OnClick = [this, &image] { Disk0ImageClick(image); };
    ++slotIndex;
  }

  Place(RightPanel, "RightPanel", &DiskPanel, {440, 0, 20, 180});
  Place(RightButton, "RightButton", &RightPanel, {4, 158, 16, 16});
  RightButton.Symbol = TButtonSymbol::ArrowRight;
  RightButton.SymbolColor = clWhite;
  RightButton.Color = kArrowBody;
  RightButton.CornerRadius = 3;
  RightButton.Visible = false;
  RightButton.OnClick = [this] { RightButtonClick(); };

  Place(PartSizePanel, "PartSizePanel", nullptr, {0, 311, 273, 30});
  Place(AdvSmoothLabel1, "AdvSmoothLabel1", &PartSizePanel, {13, 2, 127, 21});
  AdvSmoothLabel1.Caption = "Partition Size:";
  AdvSmoothLabel1.Font = Tahoma(-19, clGray);
  AdvSmoothLabel1.GradientTop = clGray;
  AdvSmoothLabel1.GradientBottom = clGray;
  Place(PartSizeComboBox, "PartSizeComboBox", &PartSizePanel, {136, 2, 80, 25});
  PartSizeComboBox.ItemHeight = 25;
  PartSizeComboBox.DropDownWidth = 60;
  // Room for exactly three rows of ItemHeight 25, one for each size below; a fourth size would
  // need 100.
  PartSizeComboBox.DropDownHeight = 75;
  PartSizeComboBox.Font = Tahoma(-16, clBlack);
  // Each caption is paired with its size in MB, so "4 GB" carries 4 * 1024 = 4096.
  PartSizeComboBox.Items = {{"2 GB", 2048, Tahoma(-16, clBlack)},
                            {"4 GB", 4096, Tahoma(-16, clBlack)},
                            {"8 GB", 8192, Tahoma(-16, clBlack)}};
  PartSizeComboBox.OnChange = [this] { PartSizeComboBoxChange(); };
  // Between the size list's panel and Create, where the eye goes before pressing it: three
  // lines below the disk strip, clear of every other control.
  Place(SizeNoteLabel, "SizeNoteLabel", nullptr, {276, 307, 216, 40});
  // The label ends at 276 + 216 = 492, just short of Create at 496, and at 307 + 40 = 347, within
  // the client height of 349.
  SizeNoteLabel.Font = Tahoma(-11, clRed);
  SizeNoteLabel.Visible = false;

  for (auto* button : {&CreateButton, &DeleteButton}) {
    button->Color = clSilver;
    button->CornerRadius = 5;
    button->Font = Tahoma(-11, clBlack);
  }
  Place(CreateButton, "CreateButton", nullptr, {496, 311, 80, 30});
  CreateButton.Caption = "Create";
  Place(DeleteButton, "DeleteButton", nullptr, {582, 311, 80, 30});
  DeleteButton.Caption = "Delete";
  CreateButton.OnClick = [this] { CreateButtonClick(); };
  DeleteButton.OnClick = [this] { DeleteButtonClick(); };

  Place(DescriptionListBox, "DescriptionListBox", nullptr, {472, 243, 220, 56});
  DescriptionListBox.ItemHeight = 14;
  // The box is 56 high with rows of 14, so at most four of the fourteen rows show at once; the
  // indicator tells the user that there is more.
  DescriptionListBox.ScrollIndicatorAlways = true;
  const TFont text = Tahoma(-11, clBlack);
  // Sentences are broken over rows by hand, so a change of wording may mean moving the breaks in
  // the rows after it.
  DescriptionListBox.Items = {
      {"Intel Rapid Start", Tahoma(-11, clBlue, true)},
      {"By creating a hidden partition and save", text},
      {"data to the hidden partition when system", text},
      {"goes into standby, Rapid Start allows", text},
      {"system returning to where you left off", text},
      {"with a PC that goes from deep-sleep to", text},
      {"full awake in a flash.", text},
      {" ", Tahoma(-11, clGray)},
      {"How to activate?", Tahoma(-11, clWindowText, true)},
      {"Step 1: Select the disk for the hidden", text},
      {kStepIndent + "partition. (SSD is recommended)", text},
      {"Step 2: Set the hidden partition size.", text},
      {"Step 3: Press \"Create\" to create", text},
      {kStepIndent + "the hidden partition.", text},
  };

  // These bounds lie inside those of SizeNoteLabel, so the two would overlap if both were shown.
  Place(ConsoleRichEdit, "ConsoleRichEdit", nullptr, {344, 307, 98, 30});
  ConsoleRichEdit.Visible = false;
  ConsoleRichEdit.VerticalScrollBar = true;

  // Once enabled, a timer fires every 1000 ms, that is, once a second.
  for (auto* timer : {&CreateTimer, &DeleteTimer, &StatusTimer}) {
    timer->Enabled = false;
    timer->Interval = 1000;
  }
  CreateTimer.Name = "CreateTimer";
  DeleteTimer.Name = "DeleteTimer";
  StatusTimer.Name = "StatusTimer";
  CreateTimer.OnTimer = [this] { CreateTimerTimer(); };
  DeleteTimer.OnTimer = [this] { DeleteTimerTimer(); };
  StatusTimer.OnTimer = [this] { StatusTimerTimer(); };
}

}  // namespace hibernest
