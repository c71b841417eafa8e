// The yardstick of the window benchmark: a bare Qt window of Hibernest's size,
// with nothing in it. Like Hibernest it writes one byte to the descriptor in
// HIBERNEST_FIRST_FRAME_FD after its first frame, then closes.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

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
  window.show();
  return app.exec();
}
