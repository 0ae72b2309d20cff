// The session controller of the main window: which commands are queued when, how each decoded answer
// is handled, and the measuring layout (WorkState) the instrument has confirmed.
#include <memory>

#include <QTimer>

#include "app/main_form.h"
#include "app/radio_group.h"
#include "app/status_bar.h"
#include "app/ui_support.h"
#include "app/verification_tab.h"
#include "link/subscribe_message.h"
#include "link/xcom_port.h"
#include "link/xcom_port_module.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"
#include "protocol/tavrel_data_parser.h"

namespace tavrel::app {

using protocol::TTavrel;
using protocol::TTavrelCMD;
using protocol::TTavrelCommand;

namespace {

// Strings from the protocol model are passed on as UTF-8, which is how fromStdString reads them.
QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

// Every command of the window goes through here to the port module as a ready frame: the connect
// commands, the mode choice, both timers and the reconnect attempts.
void TMainForm::SendCommand(const std::vector<std::uint8_t>& frame) {
    FModule._SendData(frame);
}

// Called before each _TaskWorkStart, both on a connection by hand and on every reconnect attempt.
// Each call sets the USB id and baud again and installs a new parser, wrapped in a helper that
// sends each decoded frame to HandleDeviceAnswer, in place of the one before.
void TMainForm::RegisterListener() {
    FModule.SetPIDVID("VID_0483&PID_5740");
    FModule.SetComPortBaud(115200);
    auto parser = std::make_shared<protocol::TTavrelDataParser>();
    auto helper = std::make_unique<link::TDataHelper>(
        WindowHandle(), parser,
        [this](TTavrelCMD kind, const std::vector<std::uint8_t>& bytes) { HandleDeviceAnswer(kind, bytes); });
    FModule._ListenerDataHelperSet(std::move(helper));
}

// Clearing FErrorReported lets this connection's first port error be reported. Clearing
// FLinkSerial keeps StartReconnect from starting until this instrument's identity has arrived.
void TMainForm::ConnectDevice() {
    FErrorReported = false;
    FLinkSerial.reset();
    RegisterListener();
    FModule._TaskWorkStart();
    SendCommand(TTavrelCommand::getMeasuring(TTavrelCommand::TRESTRANS::RES_USB_TRANS));
    SendCommand(TTavrelCommand::setModeWork(1));
}

// The listener is removed before the task stops. This is called on a port error, for a foreign
// instrument, for old firmware, when a reconnect attempt waits too long and when a reconnect is
// cancelled.
void TMainForm::DisconnectDevice() {
    FModule._ListenerDataHelperRemove(WindowHandle(), false);
    FModule._TaskWorkStop();
}

// While an instrument is awaited, every answer goes to ReconnectAnswer first. Only the awaited
// serial's cmdDeviceInfo returns true, after FinishReconnect; that answer then falls through to
// the normal handling below and fills the status bar and FLinkSerial. Any other answer is dropped.
void TMainForm::HandleDeviceAnswer(TTavrelCMD kind, const std::vector<std::uint8_t>& bytes) {
    if (Reconnecting() && !ReconnectAnswer(kind, bytes)) {
        return;
    }
    switch (kind) {
        case TTavrelCMD::cmdAnswerCommandResult: {
            const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
            AddLogLine(
                QString::asprintf("cmdAnswerCommandResult: LastCommand = 0x%x :: LastCode = 0x%x :: "
                                  "LastResult = 0x%x",
                                  static_cast<unsigned>(model->LastCommand()), static_cast<unsigned>(model->LastCode()),
                                  static_cast<unsigned>(model->LastResult())));
            const auto r = static_cast<std::uint8_t>(
                TTavrelCommand::checkCommandResult(model->LastCommand(), model->LastCode(), model->LastResult()));
            // Codes 0, 1 and 2 become the confirmed WorkState, which the IPP current check in
            // cmdMeasure and the verification tab read. Any other code leaves WorkState as it was.
            switch (r) {
                case 254:
                    RGModeWork->SetItemIndex(-1);
                    // No layout is confirmed, so no frame may keep showing its last reading as if live;
                    // this also sets WorkState to 255.
                    UpdateChannelFrames(nullptr);
                    break;
                case 0:
                case 1:
                case 2:
                    WorkState = r;
                    break;
                default:
                    break;
            }
            break;
        }
        case TTavrelCMD::cmdCRCError:
            AddLogLine(QStringLiteral("_XXX_TavrelData: cmdCRCError"));
            break;
        case TTavrelCMD::cmdDeviceInfo: {
            const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
            SetStatusText(3, Text(model->GetNumberDevice("Серийный номер: ")));
            SetStatusText(4, Text(model->GetMonthAndYearDevice("Дата производства: ")));
            SetStatusText(5, Text(model->GetFirmwareDevice("Версия прошивки: ")));
            // The serial kept here is what StartReconnect waits for if the link is lost later.
            FLinkSerial = model->NumberDevice();
            TabVerification->DeviceIdentity(*model);
            // The identity is shown in the status bar and passed to the tab before old firmware is
            // refused and disconnected.
            if (model->IsOldFirmware()) {
                DisconnectDevice();
                ShowMessage(nullptr, QStringLiteral("Версия прибора без ИПП не поддерживается!"), false);
            }
            break;
        }
        case TTavrelCMD::cmdAKBInfo: {
            const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
            AKBState = model->AKBState();
            AKBStateFullInfo = Text(model->AKBStateFullInfo());
            SourcePower = model->SourcePower();
            bool ok = false;
            // The percentage arrives as text and is read in base 10. Text that is not a number, an
            // empty string included, shows as 0%.
            percentAKB = Text(model->PercentAKB()).toInt(&ok, 10);
            if (!ok) {
                percentAKB = 0;
            }
            SetStatusText(0, QStringLiteral("%1%").arg(percentAKB));
            StatusBarRepaint();
            break;
        }
        case TTavrelCMD::cmdMemoryInfo: {
            const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
            memoryFreePercent = model->GetMemoryFree();
            MemoryFullInfo = Text(model->MemoryFullInfo());
            SetStatusText(1, QStringLiteral("%1%").arg(memoryFreePercent));
            break;
        }
        case TTavrelCMD::cmdMeasure: {
            const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
            SetStatusText(2, Text(model->DateTimeOnDevice()));
            // An empty firmware field means the identity has not been read yet. The version is
            // asked for, and this reading is neither shown nor passed on.
            if (model->FirmwareDevice().empty()) {
                SendCommand(TTavrelCommand::getVersion());
                break;
            }
            if (model->ModeWork() == protocol::TModeWork::UNKNOWN_MODE) {
                break;
            }
            // The first usable reading switches the instrument to the layout without USB transfer
            // and starts polling. TimerInfo is started only if Timer1 really runs.
            if (!Timer1->isActive()) {
                SendCommand(TTavrelCommand::getMeasuring(TTavrelCommand::TRESTRANS::RES_NO_USB_TRANS));
                Timer1->start();
                if (Timer1->isActive()) {
                    TimerInfo->start();
                } else {
                    TimerInfo->stop();
                }
            }
            // ModeChangeAllowed decides whether the operator may change the mode. With no mode
            // selected, item 0 is selected.
            RGModeWork->setEnabled(ModeChangeAllowed(*model));
            if (RGModeWork->ItemIndex() < 0) {
                RGModeWork->SetItemIndex(0);
            }
            // In IPP mode with item 3 chosen, the ampere command with 2 is sent again on every
            // reading until WorkState 2 is confirmed. Until then the frames are blanked and the
            // tab gets no reading.
            if (model->ModeWork() == protocol::TModeWork::IPP_MODE && RGModeWork->ItemIndex() == 3 && WorkState != 2) {
                SendCommand(TTavrelCommand::setModeWorkIPP_Ampere(2));
                UpdateChannelFrames(nullptr);
                break;
            }
            UpdateChannelFrames(model.get());
            TabVerification->DeviceMeasure(*model, WorkState);
            break;
        }
        case TTavrelCMD::cmdModeWork:
            break;
        default:
            // An answer of a kind not handled above is logged with its raw bytes read as Latin-1.
            AddLogLine(
                QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
            break;
    }
}

// FModeItem keeps the last real choice, so clearing the selection to -1 does not erase it;
// FinishReconnect selects it again. Items 1 and 2 send the same pair of commands. Item 3 asks for
// the ampere layout with 1, and cmdMeasure then sends 2 until WorkState 2 is confirmed.
void TMainForm::RGModeWorkClick() {
    if (RGModeWork->ItemIndex() >= 0) {
        FModeItem = RGModeWork->ItemIndex();
    }
    try {
        switch (RGModeWork->ItemIndex()) {
            case 0:
                SendCommand(TTavrelCommand::setModeWork(1));
                break;
            case 1:
            case 2:
                SendCommand(TTavrelCommand::setModeWork(1));
                SendCommand(TTavrelCommand::setModeWorkIPP_Volt('1'));
                break;
            case 3:
                SendCommand(TTavrelCommand::setModeWorkIPP_Ampere(1));
                UpdateChannelFrames(nullptr);
                break;
            default:
                break;
        }
    } catch (...) {
        // A mode command that could not be queued is simply not sent; the operator can pick again.
    }
}

void TMainForm::Timer1Timer() {
    SendCommand(TTavrelCommand::getMeasuringVolt());
}

void TMainForm::TimerInfoTimer() {
    // The interval is set on every tick, so only the first tick comes after the interval the timer
    // was started with; every later one comes 5 s after the one before.
    TimerInfo->setInterval(5000);
    SendCommand(TTavrelCommand::getAKBState());
    SendCommand(TTavrelCommand::getMemoryState());
}

// ---- Port messages ----

void TMainForm::OnSubscribeComPortData(const std::shared_ptr<link::ISubscribeMessage>& message) {
    // Empty messages are not passed to the parser.
    const std::vector<std::uint8_t> bytes = message->Data();
    if (!bytes.empty()) {
        FModule._ParseData(bytes);
    }
}

// Every error is logged, but only the first one since the last connect or attempt goes further;
// FErrorReported is cleared by ConnectDevice and ReconnectTimerTick. A message box appears only
// when no reconnect can start: no serial known yet, or no session in progress.
void TMainForm::OnSubscribeComPortError(const std::shared_ptr<link::ISubscribeMessage>& message) {
    const QString text = Text(message->MessageEvent().Text);
    AddLogLine(text);
    if (FErrorReported) {
        return;  // the same failure seen by the other side of the link
    }
    FErrorReported = true;
    // While the lost instrument is awaited, a failed attempt is only logged.
    if (!Reconnecting() && !StartReconnect(text)) {
        try {
            ShowMessage(nullptr, text, true);
        } catch (...) {
            // The error is in the log and the connection ends below either way.
        }
    }
    // The connection is shown as lost and the device disconnected whether or not a reconnect
    // started. The reconnect timer then starts fresh attempts.
    ShowConnectionState(false);
    DisconnectDevice();
}

void TMainForm::OnSubscribeComPortEventStatus(const std::shared_ptr<link::ISubscribeMessage>& message) {
    // The port status is carried in the low byte of the event's ErrorCode.
    const auto status = static_cast<std::uint8_t>(message->MessageEvent().ErrorCode & 0xFF);
    switch (static_cast<link::TEventStatusComPort>(status)) {
        case link::TEventStatusComPort::XComPort_Connect:
            AddLogLine(QStringLiteral("**XComPort_Connect**"));
            if (!Reconnecting()) {  // while waiting, only the awaited instrument's identity connects
                ShowConnectionState(true);
            }
            break;
        // A closed port stops both polls, clears and disables the mode choice, blanks the frames
        // and tells the verification tab.
        case link::TEventStatusComPort::XComPort_Close:
            AddLogLine(QStringLiteral("**XComPort_Close**"));
            Timer1->stop();
            TimerInfo->stop();
            ShowConnectionState(false);
            RGModeWork->setEnabled(false);
            RGModeWork->SetItemIndex(-1);
            UpdateChannelFrames(nullptr);
            TabVerification->LineClosed();
            break;
        case link::TEventStatusComPort::XComPort_Wait:
            AddLogLine(QStringLiteral("**XComPort_Wait**"));
            break;
        default:
            break;
    }
}

void TMainForm::OnSubscribeComPortStatus(const std::shared_ptr<link::ISubscribeMessage>& /*message*/) {}

}  // namespace tavrel::app
