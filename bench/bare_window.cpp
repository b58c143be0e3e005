// A bare Qt window for bench/startup.sh to set beside the panel: a QWidget
// of the panel's size and nothing else, started, shown and measured the same
// way, so that what the panel adds to Qt's own start-up shows.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare Qt window"));
  window.resize(571, 203);
  window.show();
  return QApplication::exec();
}
