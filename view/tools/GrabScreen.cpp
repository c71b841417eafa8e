// Saves what the X display shows as a PNG: hibernest_grab_screen [--crop] OUTPUT.png.
// --crop cuts away the border that has the colour of the top left corner (the
// bare root window around a single window). Takes the README's picture.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

namespace {

// The smallest rectangle that holds every pixel unlike the top left one.
QRect ContentOf(const QImage& image) {
  const QRgb border = image.pixel(0, 0);
  QRect content;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != border) content |= QRect(x, y, 1, 1);
    }
  }
  return content.isEmpty() ? image.rect() : content;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const bool crop = argc == 3 && std::strcmp(argv[1], "--crop") == 0;
  if (argc != 2 && !crop) {
    std::fprintf(stderr, "usage: %s [--crop] OUTPUT.png\n", argv[0]);
    return 2;
  }
  const char* output = argv[argc - 1];
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::fprintf(stderr, "no screen to grab\n");
    return 1;
  }
  QImage shot = screen->grabWindow(0).toImage();
  if (crop) shot = shot.copy(ContentOf(shot));
  if (!shot.save(QString::fromLocal8Bit(output), "PNG")) {
    std::fprintf(stderr, "could not write %s\n", output);
    return 1;
  }
  return 0;
}
