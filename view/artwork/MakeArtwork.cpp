// Draws the window's three pictures into the folder named on the command line:
// background.jpg (700 x 350), illustration.png (220 x 177) and disk.png
// (128 x 128). Everything is drawn here with QPainter; nothing is copied.
#include <QConicalGradient>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A card: a rounded white area with a soft shadow.
void Card(QPainter& p, const QRectF& box) {
  // The shadow is six faint layers, largest first. They overlap most next to the card, so it
  // darkens inwards. Each is moved down by 2: the outermost reaches 8 below the card but only 4
  // above it.
  for (int i = 6; i >= 1; --i) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 40, 70, 6));
    p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
  }
  QLinearGradient fill(0, box.top(), 0, box.bottom());
  fill.setColorAt(0, QColor(255, 255, 255, 235));
  fill.setColorAt(1, QColor(246, 249, 252, 235));
  p.setBrush(fill);
  p.setPen(QPen(QColor(200, 210, 224), 1));
  p.drawRoundedRect(box, 8, 8);
}

// Painted from back to front: each later part covers what lies under it, so the order of the
// blocks matters.
QImage Background() {
  // JPEG stores no alpha, so an opaque format is enough. A new QImage is uninitialised; the body
  // gradient below has to cover the whole area.
  QImage image(700, 350, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient body(0, 0, 0, 350);
  body.setColorAt(0, QColor(238, 243, 249));
  body.setColorAt(1, QColor(214, 223, 234));
  p.fillRect(image.rect(), body);

  // The header band with light streaks that sweep to the right.
  const QRectF band(0, 0, 700, 60);
  QLinearGradient header(0, 0, 700, 60);
  header.setColorAt(0, QColor(9, 38, 82));
  header.setColorAt(0.6, QColor(16, 78, 145));
  header.setColorAt(1, QColor(22, 110, 190));
  p.fillRect(band, header);
  p.save();
  // The streaks start at y 64 and run out to x 720, beyond the band on both counts; the clip cuts
  // them at its edges.
  p.setClipRect(band);
  for (int i = 0; i < 9; ++i) {
    QPainterPath streak;
    // From the first streak to the ninth, y goes from 8 to 60 and the alpha below from 18 to 58,
    // while the pen width cycles through 1.2, 1.8 and 2.4.
    const double y = 8 + i * 6.5;
    streak.moveTo(180 + i * 22, 64);
    streak.cubicTo(330 + i * 14, y + 18, 520, y - 4, 720, y - 16);
    QColor light(255, 255, 255, 18 + i * 5);
    p.setPen(QPen(light, 1.2 + (i % 3) * 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(streak);
  }
  // An emblem at the left: a bolt in a ring, for a start in a flash.
  QRadialGradient ring(QPointF(34, 30), 22);
  ring.setColorAt(0, QColor(70, 160, 255, 200));
  ring.setColorAt(1, QColor(20, 90, 180, 200));
  p.setPen(QPen(QColor(160, 215, 255), 2));
  p.setBrush(ring);
  p.drawEllipse(QPointF(34, 30), 20, 20);
  QPolygonF bolt;
  bolt << QPointF(37, 14) << QPointF(26, 33) << QPointF(34, 33) << QPointF(30, 47)
       << QPointF(43, 26) << QPointF(35, 26) << QPointF(39, 14);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 70));
  p.drawPolygon(bolt);
  QRadialGradient glow(610, 20, 140);
  glow.setColorAt(0, QColor(120, 200, 255, 90));
  glow.setColorAt(1, QColor(120, 200, 255, 0));
  p.fillRect(band, glow);
  // Ends the clip; the accent line and all that follows lie below the band and would otherwise not
  // show.
  p.restore();
  QLinearGradient accent(0, 0, 700, 0);
  accent.setColorAt(0, QColor(60, 170, 255));
  accent.setColorAt(1, QColor(130, 220, 255));
  p.fillRect(QRectF(0, 60, 700, 3), accent);

  // Cards behind the disk strip and behind the help text.
  Card(p, QRectF(6, 73, 464, 224));
  Card(p, QRectF(468, 69, 226, 226));

  // The bottom bar where the size list and the buttons sit.
  QLinearGradient bar(0, 299, 0, 350);
  bar.setColorAt(0, QColor(225, 231, 239));
  bar.setColorAt(1, QColor(205, 214, 226));
  p.fillRect(QRectF(0, 299, 700, 51), bar);
  p.setPen(QPen(QColor(255, 255, 255), 1));
  // With antialiasing, a one-pixel line is sharp only when centred on a pixel row: 299.5 fills row
  // 299, and 298.5 below fills row 298. Whole numbers would smear each line over two rows.
  p.drawLine(QPointF(0, 299.5), QPointF(700, 299.5));
  p.setPen(QPen(QColor(186, 197, 212), 1));
  p.drawLine(QPointF(0, 298.5), QPointF(700, 298.5));
  return image;
}

void MemoryModule(QPainter& p, const QRectF& box) {
  p.setPen(QPen(QColor(12, 80, 40), 1));
  QLinearGradient board(0, box.top(), 0, box.bottom());
  board.setColorAt(0, QColor(46, 160, 88));
  board.setColorAt(1, QColor(22, 112, 58));
  p.setBrush(board);
  p.drawRoundedRect(box, 3, 3);
  // Gold contacts along the lower edge, with the key notch.
  const double contactsTop = box.bottom() - 7;
  for (double x = box.left() + 5; x < box.right() - 5; x += 4) {
    // Leaves out contacts that start within 4 of the notch at 42 percent of the width. For the box
    // at x 38, 144 wide, the notch is at 98.5, so the contacts at 95 and 99 are missing and the
    // one at 103 stays.
    if (std::abs(x - (box.left() + box.width() * 0.42)) < 4) continue;
    p.fillRect(QRectF(x, contactsTop, 2.5, 6), QColor(228, 184, 64));
  }
  // The memory chips.
  const double chipWidth = (box.width() - 16) / 6 - 4;
  for (int i = 0; i < 6; ++i) {
    // In a box 38 high the chips end 27 below its top, and the contacts begin at 31, so the two
    // rows stay apart.
    const QRectF chip(box.left() + 8 + i * (chipWidth + 4), box.top() + 5, chipWidth,
                      box.height() - 16);
    QLinearGradient face(0, chip.top(), 0, chip.bottom());
    face.setColorAt(0, QColor(60, 64, 70));
    face.setColorAt(1, QColor(22, 24, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(chip, 1.5, 1.5);
  }
}

void Drive(QPainter& p, const QRectF& box) {
  // Shadow, body, and the slice kept for the hibernation data.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  // Drawn before the shell, which then hides all of the shadow but its right and lower rim.
  p.drawRoundedRect(box.translated(2, 3), 7, 7);
  QLinearGradient shell(0, box.top(), 0, box.bottom());
  shell.setColorAt(0, QColor(92, 100, 112));
  shell.setColorAt(1, QColor(44, 48, 56));
  p.setBrush(shell);
  p.setPen(QPen(QColor(30, 32, 38), 1));
  p.drawRoundedRect(box, 7, 7);
  const QRectF bar(box.left() + 10, box.top() + box.height() * 0.56, box.width() - 20, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 218, 228));
  p.drawRoundedRect(bar, 3, 3);
  QRectF slice = bar;
  // setLeft moves the left edge and keeps the right one, so the slice is the last 28 percent of
  // the bar: about 35 of 124 for a box 144 wide.
  slice.setLeft(bar.right() - bar.width() * 0.28);
  QLinearGradient hot(slice.left(), 0, slice.right(), 0);
  hot.setColorAt(0, QColor(255, 166, 40));
  hot.setColorAt(1, QColor(255, 112, 24));
  p.setBrush(hot);
  p.drawRoundedRect(slice, 3, 3);
  p.setBrush(QColor(120, 230, 140));
  p.drawEllipse(QPointF(box.left() + 14, box.top() + 12), 3, 3);
}

// A crescent: a disc less a slightly smaller one shifted right and up (y grows downwards). The
// bite reaches past the rim at the upper right, so the crescent opens there and is thickest at the
// lower left.
void Moon(QPainter& p, const QPointF& at, double r) {
  QPainterPath full;
  full.addEllipse(at, r, r);
  QPainterPath bite;
  bite.addEllipse(at + QPointF(r * 0.45, -r * 0.3), r * 0.85, r * 0.85);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 90, 150));
  p.drawPath(full.subtracted(bite));
}

void Sun(QPainter& p, const QPointF& at, double r) {
  p.setPen(QPen(QColor(255, 170, 30), 2, Qt::SolidLine, Qt::RoundCap));
  // Eight rays, 45 degrees apart. With r 9 they run from 12 to 16 off the centre, so at x 196 the
  // rightmost one stays within the picture's width of 220.
  for (int i = 0; i < 8; ++i) {
    const double a = i * kPi / 4;
    p.drawLine(at + QPointF(std::cos(a), std::sin(a)) * (r + 3),
               at + QPointF(std::cos(a), std::sin(a)) * (r + 7));
  }
  QRadialGradient core(at, r);
  core.setColorAt(0, QColor(255, 226, 90));
  core.setColorAt(1, QColor(255, 170, 30));
  p.setPen(Qt::NoPen);
  p.setBrush(core);
  p.drawEllipse(at, r, r);
}

QImage Illustration() {
  QImage image(220, 177, QImage::Format_ARGB32_Premultiplied);
  // Clears the uninitialised pixels; what is not painted stays transparent in the PNG.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  MemoryModule(p, QRectF(38, 14, 144, 38));
  Drive(p, QRectF(38, 108, 144, 54));

  // Memory flows into the drive and back: two curved arrows.
  const auto arrow = [&p](const QPointF& from, const QPointF& bend, const QPointF& to,
                          const QColor& colour) {
    QPainterPath path;
    path.moveTo(from);
    path.quadTo(bend, to);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // A quadratic curve ends in the direction from its control point to its end point, so the head
    // follows the curve. The bend must differ from the end, or the length to divide by is zero.
    const QPointF direction = to - bend;
    const double length = std::hypot(direction.x(), direction.y());
    const QPointF unit = direction / length;
    const QPointF normal(-unit.y(), unit.x());
    QPolygonF head;
    // The tip lies 8 beyond the end of the line, and the base, 12 wide, sits on that end and
    // covers its round cap.
    head << to + unit * 8 << to + normal * 6 << to - normal * 6;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
  };
  // This arrow bows to the left and points down: its tip, at about y 104, stops 4 above the drive.
  // The next mirrors it, its tip at about y 56, 4 below the memory module.
  arrow(QPointF(88, 58), QPointF(70, 80), QPointF(86, 98), QColor(24, 110, 200));
  arrow(QPointF(134, 102), QPointF(152, 80), QPointF(136, 62), QColor(255, 140, 30));

  Moon(p, QPointF(24, 80), 11);
  Sun(p, QPointF(196, 80), 9);
  return image;
}

QImage DiskPicture() {
  QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  const QRectF body(18, 6, 92, 114);
  // Shadow.
  QRadialGradient shadow(QPointF(66, 122), 56);
  shadow.setColorAt(0, QColor(0, 0, 0, 70));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(QRectF(12, 112, 108, 14));

  // The case, brushed metal.
  QLinearGradient metal(body.topLeft(), body.bottomRight());
  metal.setColorAt(0, QColor(226, 230, 236));
  metal.setColorAt(0.5, QColor(184, 190, 199));
  metal.setColorAt(1, QColor(148, 155, 166));
  p.setBrush(metal);
  p.setPen(QPen(QColor(104, 110, 120), 1.2));
  p.drawRoundedRect(body, 9, 9);

  // The platter with its sheen.
  const QPointF centre(64, 54);
  // The third argument is the focal point: moved left and up, it puts the brightest spot there, as
  // if lit from the upper left. It has to stay inside the radius of 40.
  QRadialGradient platter(centre, 40, centre - QPointF(12, 14));
  platter.setColorAt(0, QColor(250, 251, 253));
  platter.setColorAt(0.7, QColor(178, 186, 198));
  platter.setColorAt(1, QColor(130, 138, 152));
  p.setBrush(platter);
  p.setPen(QPen(QColor(96, 102, 114), 1));
  p.drawEllipse(centre, 38, 38);
  // The stops run counter-clockwise from 45 degrees. The bright ones at 0.12 and 0.62 are half a
  // turn apart, near the top and the bottom, and equal colours at 0 and 1 avoid a seam.
  QConicalGradient sheen(centre, 45);
  sheen.setColorAt(0, QColor(255, 255, 255, 0));
  sheen.setColorAt(0.12, QColor(255, 255, 255, 120));
  sheen.setColorAt(0.25, QColor(255, 255, 255, 0));
  sheen.setColorAt(0.62, QColor(255, 255, 255, 90));
  sheen.setColorAt(0.75, QColor(255, 255, 255, 0));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(sheen);
  p.setPen(Qt::NoPen);
  p.drawEllipse(centre, 37, 37);
  p.setBrush(QColor(120, 126, 138));
  p.drawEllipse(centre, 9, 9);
  p.setBrush(QColor(214, 218, 226));
  p.drawEllipse(centre, 5, 5);

  // The head arm, from its pivot at the lower right over the platter.
  const QPointF pivot(95, 92);
  p.setPen(QPen(QColor(70, 74, 84), 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(pivot, QPointF(76, 40));
  // The same line again, thinner and lighter, so 1.5 of the dark one remains as an outline on
  // either side.
  p.setPen(QPen(QColor(140, 146, 158), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(pivot, QPointF(76, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 64, 72));
  p.drawEllipse(pivot, 7, 7);
  p.setBrush(QColor(176, 182, 192));
  p.drawEllipse(pivot, 3, 3);

  // Screws, and the label strip with a blue activity light.
  for (const QPointF& screw :
       {QPointF(26, 14), QPointF(102, 14), QPointF(26, 112), QPointF(102, 112)}) {
    p.setBrush(QColor(120, 126, 136));
    p.drawEllipse(screw, 3, 3);
    p.setBrush(QColor(200, 204, 212));
    p.drawEllipse(screw, 1.4, 1.4);
  }
  p.setBrush(QColor(48, 54, 64));
  p.drawRoundedRect(QRectF(34, 100, 52, 10), 2, 2);
  p.setBrush(QColor(60, 170, 255));
  p.drawEllipse(QPointF(80, 105), 2.5, 2.5);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt removes the options it knows from argc, so the count checked next covers only what remains.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  // Stops at the first picture that cannot be written; earlier ones stay on disk. Saving does not
  // create the folder, so it must exist.
  const bool saved = Background().save(folder + "background.jpg", "JPEG", 90) &&
                     Illustration().save(folder + "illustration.png", "PNG") &&
                     DiskPicture().save(folder + "disk.png", "PNG");
  if (!saved) {
    std::fprintf(stderr, "could not write the pictures to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
