// The main window's wait for an instrument lost during a verification session: the work task looks for
// its port again (by USB id, or the --port path) on every attempt, the main thread only starts attempts
// and checks who answered.
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/main_form.h"
#include "app/radio_group.h"
#include "app/ui_support.h"
#include "link/xcom_port_module.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"

namespace tavrel::app {

using protocol::TTavrel;
using protocol::TTavrelCMD;
using protocol::TTavrelCommand;

void TMainForm::BuildReconnectPanel(QWidget* parent) {
    PanelReconnect = new QWidget(parent);
    PanelReconnect->setObjectName(QStringLiteral("PanelReconnect"));
    PanelReconnect->setStyleSheet(QStringLiteral("#PanelReconnect { background: #fff3c4; }"));
    PanelReconnect->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(PanelReconnect);
    row->setContentsMargins(8, 4, 8, 4);
    LabelReconnect = new QLabel(PanelReconnect);
    LabelReconnect->setObjectName(QStringLiteral("LabelReconnect"));
    LabelReconnect->setFont(SansFont(14));
    LabelReconnect->setWordWrap(true);
    row->addWidget(LabelReconnect, 1);
    ButtonReconnectCancel = new QPushButton(QStringLiteral("Отменить"), PanelReconnect);
    ButtonReconnectCancel->setObjectName(QStringLiteral("ButtonReconnectCancel"));
    ButtonReconnectCancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(ButtonReconnectCancel);
    PanelReconnect->hide();
}

bool TMainForm::StartReconnect(const QString& reason) {
    if (!FLinkSerial || !FSessionInProgress || !FSessionInProgress()) {
        return false;
    }
    FAwaitedSerial = FLinkSerial;
    FAttempt.invalidate();
    const QString serial = QString::number(*FAwaitedSerial);
    LabelReconnect->setText(QStringLiteral("Связь с прибором потеряна, жду прибор № %1… Подключите его: поверка "
                                           "продолжится с текущей точки.\n%2")
                                .arg(serial, reason));
    PanelReconnect->show();
    AddLogLine(QStringLiteral("Связь потеряна во время поверки: жду прибор № %1").arg(serial));
    FReconnectTimer->start();
    return true;
}

void TMainForm::ReconnectTimerTick() {
    if (FModule.IsRunning()) {
        // An instrument that opened and keeps silent (or takes no data) is let go; the next tick tries again.
        if (FAttempt.isValid() && FAttempt.elapsed() > kIdentityWaitMs) {
            DisconnectDevice();
        }
        return;
    }
    FErrorReported = false;
    RegisterListener();  // a fresh parser, and no frame left over from the attempt before
    FModule._TaskWorkStart();
    // Only the identity is asked for: another instrument gets no command that would change it.
    SendCommand(TTavrelCommand::getVersion());
    FAttempt.start();
}

bool TMainForm::ReconnectAnswer(TTavrelCMD kind, const std::vector<std::uint8_t>& bytes) {
    if (kind != TTavrelCMD::cmdDeviceInfo) {
        return false;
    }
    const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
    if (model->NumberDevice() == *FAwaitedSerial) {
        FinishReconnect();
        return true;
    }
    DisconnectDevice();
    const QString awaited = QString::number(*FAwaitedSerial);
    const QString other = QString::number(model->NumberDevice());
    AddLogLine(QStringLiteral("Подключён прибор № %1, а не № %2: отключён").arg(other, awaited));
    LabelReconnect->setText(QStringLiteral("Подключён другой прибор (№ %1): он не используется. Жду прибор № %2… "
                                           "Подключите его: поверка продолжится с текущей точки.")
                                .arg(other, awaited));
    return false;
}

void TMainForm::FinishReconnect() {
    AddLogLine(QStringLiteral("Прибор № %1 снова на связи").arg(*FAwaitedSerial));
    FReconnectTimer->stop();
    FAwaitedSerial.reset();
    PanelReconnect->hide();
    ShowConnectionState(true);
    // As a connection by hand, but in the layout the session was using rather than the registrator.
    SendCommand(TTavrelCommand::getMeasuring(TTavrelCommand::TRESTRANS::RES_USB_TRANS));
    RGModeWork->SetItemIndex(-1);
    RGModeWork->SetItemIndex(FModeItem >= 0 ? FModeItem : 0);  // queues the mode's commands
}

void TMainForm::CancelReconnect() {
    if (!Reconnecting()) {
        return;
    }
    AddLogLine(QStringLiteral("Ожидание прибора № %1 отменено").arg(*FAwaitedSerial));
    FReconnectTimer->stop();
    FAwaitedSerial.reset();
    PanelReconnect->hide();
    DisconnectDevice();
}

}  // namespace tavrel::app
