/*
 * Runs the real main window against the instrument simulator on a local line for end-to-end tests.
 * StartSimulator must run before connecting. From then on any unexpected message box ends each
 * WaitFor early with false. TearDown closes the window before destroying the simulator.
 */
#include "simulator_form_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "app/grid_panel.h"

namespace tavrel::test {

void SimulatorFormFixture::StartSimulator(const QString& logName, sim::TSimOptions options,
                                          std::function<sim::TSourceOutput()> source) {
    // Guard that records a message box as a failure until ExpectMessageBoxes drops it.
    FBoxGuard = std::make_unique<TModalCloser>(TModalCloser::TMode::FailOnMessageBox);
    QDir().mkpath(QStringLiteral(TAVREL_SCREENSHOT_DIR));
    LogPath = QDir(QStringLiteral(TAVREL_SCREENSHOT_DIR)).filePath(logName);
    // An old log is removed so LogLines reads only this run.
    QFile::remove(LogPath);
    options.LogFile = LogPath.toStdString();
    Sim = std::make_unique<sim::Simulator>(options);
    const std::string slave = Sim->OpenLocal();
    // The ASSERT returns from this function only, so callers must wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(slave.empty()) << Sim->LastError();
    if (source) {
        Sim->SetInputSource(std::move(source));
    }
    Sim->Start();
    Module->SetAutoDetect(false);
    Module->SetComPortName(slave);
}

void SimulatorFormFixture::TearDown() {
    // The window closes first, while the simulator's line still exists, then the simulator goes,
    // then the base fixture.
    Form->close();
    Sim.reset();
    MainFormFixture::TearDown();
}

bool SimulatorFormFixture::WaitFor(const std::function<bool()>& done, int timeoutMs) const {
    // An unexpected box ends the wait at once, and the result is false even if `done` also became
    // true.
    return test::WaitFor([this, &done] { return UnexpectedBoxSeen() || done(); }, timeoutMs) && !UnexpectedBoxSeen();
}

app::TFrameChannel* SimulatorFormFixture::Frame(int k) const {
    // Null when the control at k is not a channel frame.
    return qobject_cast<app::TFrameChannel*>(Form->GP->Control(k));
}

bool SimulatorFormFixture::FramesShowReadings(int count) const {
    if (Form->GP->ControlCount() != count) {
        return false;
    }
    for (int k = 0; k < count; ++k) {
        const QString value = Frame(k)->LabelChannelValue->text();
        // Empty text and the two placeholder texts count as no reading yet.
        if (value.isEmpty() || value == QStringLiteral("Ожидание данных") || value == QStringLiteral("Нет данных")) {
            return false;
        }
    }
    return true;
}

void SimulatorFormFixture::Screenshot(QWidget* window, const char* name) {
    // Pending events are processed before grabbing so the picture shows the latest layout.
    QApplication::processEvents();
    const QString path = QDir(QStringLiteral(TAVREL_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
    EXPECT_TRUE(window->grab().save(path, "PNG")) << path.toStdString();
}

std::vector<std::string> SimulatorFormFixture::LogLines(const char* direction) const {
    std::vector<std::string> lines;
    QFile file(LogPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {  // Windows ends the log's lines with CR LF
        return lines;
    }
    const QString prefix = QString::fromLatin1(direction) + QLatin1Char(' ');
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (text.startsWith(prefix)) {
            lines.push_back(text.mid(prefix.size()).toStdString());
        }
    }
    return lines;
}

}  // namespace tavrel::test
