// tavrel-check: the calibration check tool of the Таврель meter-recorder.
#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/about_box.h"
#include "app/auto_panel.h"
#include "app/app_fonts.h"
#include "app/command_line.h"
#include "app/halvo.h"
#include "app/main_data_module.h"
#include "app/main_form.h"
#include "app/verification_tab.h"
#include "app/qt_messaging_platform.h"
#include "bus/messaging.h"
#include "bus/messaging_platform.h"
#include "link/xcom_port_module.h"
#include "calibrator_simulator.h"
#include "simulator.h"

namespace {

using tavrel::app::THalvo;

void ShowError(const QString& text) {
    THalvo::MessageDialog(nullptr, text, THalvo::ICONERROR, THalvo::OK, THalvo::RUS);
}

// --simulate: a 5520A beside the instrument, whose inputs read what it puts out. It plays on an in-process
// line, the same on every system, which the automatic run reaches through its serial transport. Returns the
// port name the automatic run connects to; empty when no line could be made.
QString StartCalibratorSimulator(tavrel::sim::Simulator& instrument,
                                 std::unique_ptr<tavrel::sim::CalibratorSimulator>& calibrator) {
    calibrator = std::make_unique<tavrel::sim::CalibratorSimulator>(tavrel::sim::TCalibratorSimOptions{});
    const std::string port = calibrator->OpenLoopback();
    if (port.empty()) {
        calibrator.reset();
        return {};
    }
    calibrator->Start();
    instrument.SetInputSource([source = calibrator.get()] { return source->Output(); });
    return QString::fromStdString(port);
}

int RunWindows(int argc, char** argv, const tavrel::app::TCommandLine& commandLine) {
    THalvo::DetectMemoryLeak(true);
    // Takes Qt's own options (-platform, -style, -reverse, ...) out of argv.
    QApplication app(argc, argv);
    tavrel::app::TAppFonts::AddFontsBesideProgram();
    // Wayland shells find the desktop entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVREL_APP_ID));
    auto platform = std::make_shared<tavrel::app::TQtMessagingPlatform>();
    tavrel::bus::InstallMessagingPlatform(platform);
    struct TUninstall {
        ~TUninstall() { tavrel::bus::InstallMessagingPlatform(nullptr); }
    } uninstall;

    // A second start hands over to the running instance and leaves without a window.
    tavrel::app::TMainDataModule dataModule;
    if (!dataModule.IsFirstInstance()) {
        return 0;
    }

    tavrel::link::TXComPortModule module;
    module.SetOnTaskFailure([](const std::string& message) { ShowError(QString::fromStdString(message)); });

    std::unique_ptr<tavrel::sim::Simulator> simulator;
    std::unique_ptr<tavrel::sim::CalibratorSimulator> calibrator;
    QString calibratorAddress;
    if (commandLine.Simulate) {
        tavrel::sim::TSimOptions options;
        options.Hold = commandLine.SimHold;
        simulator = std::make_unique<tavrel::sim::Simulator>(options);
        const std::string slave = simulator->OpenLocal();
        if (slave.empty()) {
            ShowError(QStringLiteral("Не удалось запустить симулятор прибора: %1")
                          .arg(QString::fromStdString(simulator->LastError())));
            return 1;
        }
        if (commandLine.SimHold == decltype(commandLine.SimHold){}) {  // held values win over the calibrator
            calibratorAddress = StartCalibratorSimulator(*simulator, calibrator);
        }
        simulator->Start();
        module.SetAutoDetect(false);
        module.SetComPortName(slave);
    } else if (!commandLine.PortName.isEmpty()) {
        module.SetAutoDetect(false);
        module.SetComPortName(commandLine.PortName.toStdString());
    }

    tavrel::app::TMainForm form(module);
    form.SetSimulatorBanner(commandLine.Simulate);
    if (!calibratorAddress.isEmpty()) {
        form.TabVerification->PanelAuto->SetConnection(calibratorAddress);
    }
    dataModule.SetMainWindow(&form);
    form.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Read before QApplication exists, which needs a display: --help and --version work without one.
    const tavrel::app::TCommandLine commandLine = tavrel::app::ParseCommandLine(arguments);
    if (commandLine.Help || !commandLine.Ok()) {
        QTextStream out(commandLine.Ok() ? stdout : stderr);
        if (!commandLine.Ok()) {
            out << commandLine.Error << "\n\n";
        }
        out << tavrel::app::CommandLineUsage(QStringLiteral("tavrel-check"));
        return commandLine.Ok() ? 0 : 2;
    }
    if (commandLine.Version) {
        QTextStream(stdout) << tavrel::app::CommandLineVersion(QStringLiteral("tavrel-check"));
        return 0;
    }

    // The bus and its key cache come first: the main window subscribes while it is being created.
    tavrel::bus::InitializeMessaging();
    int code = 0;
    try {
        code = RunWindows(argc, argv, commandLine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrel-check: %s\n", e.what());
        code = 1;
    }
    try {
        tavrel::bus::FinalizeMessaging();
    } catch (const std::exception& e) {
        // A subscriber left behind: reported, but the run itself is over.
        std::fprintf(stderr, "tavrel-check: %s\n", e.what());
    }
    return code;
}
