// The size note as a user sees it: the built program's window on a display of its own (the
// test runs under xvfb-run, without a window manager), over one sparse GPT image, with a
// made-up memory table of 25 GB and then of 8 GB, taken as scripts/window-screenshot takes the
// README's picture. With 25 GB the note is in the picture, red, inside its own place and not
// cut off; nothing else differs from the picture with 8 GB, which has no note; and there its
// place shows the window's background alone: no control lies under the note.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <string>

#include "app/MainForm.h"
#include "app/tests/WindowFixture.h"
#include "disk/tests/DiskImages.h"
#include "platform/fake/FakePlatform.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest::images {
namespace {

// Where the form resource puts the note, in the window's client area.
QRect NotePlace() {
  FakePlatform fakes;
  const TBounds at = TMainForm(fakes.platform).SizeNoteLabel.Bounds;
  hibernest::testing::ReleaseSharedInstances();
  return QRect(at.Left, at.Top, at.Width, at.Height);
}

bool Red(QRgb pixel) { return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110; }

class SizeNotePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    image = folder.Image("disk.img", 64 * 1024);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\n,16G,L\n"));
  }

  // The window's client area on a machine with `memoryMB` of memory, once it has painted.
  QImage Picture(std::uint16_t memoryMB) {
    const std::string name = std::to_string(memoryMB);
    const std::string table = folder.Path() + "/smbios-" + name + ".bin";
    hibernest::testing::Device module;
    module.Size = hibernest::testing::SizeMb(memoryMB);
    hibernest::testing::SmbiosFixture().Add(module).End().WriteTo(table);
    const std::string shot = folder.Path() + "/window-" + name;
    const std::string grab = Quoted(HIBERNEST_GRAB_SCREEN) + " --crop ";
    // Two pictures in a row that are the same: the window has painted all there is.
    const CommandResult run = Shell(
        "{ " + folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
        Quoted(image) + " --smbios " + Quoted(table) + " > " + Quoted(shot + ".log") +
        " 2>&1 & app=$!; "
        "timeout 60 xdotool search --sync --onlyvisible --name '^Vantor - Intel Rapid Start$' "
        "> /dev/null || { kill $app; cat " +
        Quoted(shot + ".log") +
        "; exit 1; }; "
        "for i in $(seq 30); do " +
        grab + Quoted(shot + "-a.png") + " && sleep 0.3 && " + grab + Quoted(shot + ".png") +
        " && cmp -s " + Quoted(shot + "-a.png") + " " + Quoted(shot + ".png") +
        " && break; done; kill $app; wait $app; exit 0; }");
    EXPECT_EQ(run.Exit, 0) << run.Output;
    return QImage(QString::fromStdString(shot + ".png"));
  }

  ScratchFolder folder;
  std::string image;
};

TEST_F(SizeNotePicture, NoteShowsInItsOwnPlaceWhereNoControlLies) {
  const QRect note = NotePlace();
  const QImage with = Picture(25630);
  const QImage without = Picture(8192);
  ASSERT_EQ(with.size(), QSize(700, 349)) << "the window's client area, unframed";
  ASSERT_EQ(without.size(), with.size());

  QRect changed;
  int red = 0;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      changed |= QRect(x, y, 1, 1);
      red += Red(with.pixel(x, y)) ? 1 : 0;
    }
  }
  ASSERT_FALSE(changed.isEmpty()) << "the note is in the picture";
  EXPECT_GT(red, 200) << "in red, as the window's notes are";
  EXPECT_TRUE(note.contains(changed))
      << "the picture changed outside the note's place, at " << changed.x() << "," << changed.y()
      << " " << changed.width() << "x" << changed.height();
  // Its three lines end before its place does: nothing is cut off.
  EXPECT_LT(changed.right(), note.right());
  EXPECT_LT(changed.bottom(), note.bottom());
  EXPECT_GT(changed.height(), 30) << "three lines";

  // Without the note its place shows the background picture, which starts 8 pixels down.
  const QImage background(QStringLiteral(HIBERNEST_BACKGROUND));
  ASSERT_FALSE(background.isNull());
  int other = 0;
  for (int y = note.top(); y <= note.bottom(); ++y) {
    for (int x = note.left(); x <= note.right(); ++x) {
      other += without.pixel(x, y) != background.pixel(x, y - 8) ? 1 : 0;
    }
  }
  EXPECT_EQ(other, 0) << "pixels of another control in the note's place";
}

}  // namespace
}  // namespace hibernest::images
