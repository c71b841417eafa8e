// The yardsticks of the window benchmark: a bare Qt window of Hibernest's size,
// with nothing in it, and with --one-line the same window showing one line of
// text in Hibernest's status font (what drawing any text at all costs). Like
// Hibernest it writes one byte to the descriptor in HIBERNEST_FIRST_FRAME_FD
// after its first frame, then closes.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class BareWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (Painted_) return;
    Painted_ = true;
    QTimer::singleShot(0, this, [this] {
      if (const char* fd = std::getenv("HIBERNEST_FIRST_FRAME_FD")) {
        if (std::FILE* out = fdopen(std::atoi(fd), "w")) {
          std::fputc('1', out);
          std::fclose(out);
        }
      }
      close();
    });
  }

 private:
  bool Painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.setFixedSize(700, 349);
  if (argc > 1 && std::strcmp(argv[1], "--one-line") == 0) {
    auto* line = new QLabel(QStringLiteral("Intel Rapid Start hibernation partition"), &window);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(19);
    line->setFont(font);
    line->setGeometry(16, 16, 600, 32);
  }
  window.show();
  return app.exec();
}
