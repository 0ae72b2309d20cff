// GoogleTest entry point for widget tests: one QApplication for the whole binary, without a display unless the
// environment chooses a platform, and the per-user folders in Qt's test locations.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// The Windows build's Qt has no offscreen platform (it needs FreeType); its minimal one draws into images too,
// with the system's fonts.
#ifdef Q_OS_WIN
constexpr char kHeadlessPlatform[] = "minimal:enable_fonts";
#else
constexpr char kHeadlessPlatform[] = "offscreen";
#endif

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", kHeadlessPlatform);
    }
    QApplication app(argc, argv);
    // The per-user data folder (the verification journal and limits) is a test folder, never the user's own,
    // and one per process: CTest runs the cases of one binary side by side.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(
        QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid()));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    return result;
}
