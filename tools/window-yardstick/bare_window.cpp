// The least a Qt Widgets program does before its window is on the screen: one label in a window titled as the
// tool's. Started beside tavrel-check by scripts/lib/measure-window-start.sh, it tells how much of the start
// is Qt's and the system's own, on Linux and under Wine alike.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Поверка Таврель"));
    label.setWindowTitle(QStringLiteral("Поверка Таврель"));
    label.resize(1000, 700);
    label.show();
    return QApplication::exec();
}
