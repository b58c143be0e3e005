// A bare Qt window for bench/startup.sh to set beside the panel: one line of
// text in the panel's font and style, in a window of the panel's size, and
// nothing else; started, shown and measured the same way, so that what the
// panel adds to Qt's own start-up shows. The text is there because every
// window a user sees has some: drawing it loads what any Qt window needs for
// its text (fontconfig, FreeType, HarfBuzz), which the panel should not be
// charged for.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  QApplication::setStyle(QStringLiteral("Windows"));
  QLabel window(QStringLiteral("bare Qt window"));
  window.setWindowTitle(QStringLiteral("bare Qt window"));
  window.resize(571, 203);
  window.show();
  return QApplication::exec();
}
