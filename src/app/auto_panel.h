#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QGroupBox>
#include <QString>

#include "automatic/auto_run.h"
#include "calibrator/factory.h"
#include "verify/session.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel::app {

// «Автоматически» on the page "Поверка": where the calibrator is, and the buttons of the automatic run
// (src/automatic's TAutoRun). The calibrator's reports come on its worker thread and are posted here; the
// GUI thread only queues commands for it.
class TAutoPanel : public QGroupBox {
    Q_OBJECT

  public:
    struct THooks {
        std::function<bool(const QString&)> Ask;
        std::function<bool(const calibrator::TIdentity&)> Begin;  // start or take up the session
        std::function<void()> SwitchInstrument;
        std::function<void()> ReadNow;
        std::function<verify::Plan()> Plan;  // the plan an automatic run would follow
        std::function<void()> Changed;
    };

    TAutoPanel(verify::VerificationSession& session, QWidget* parent);
    ~TAutoPanel() override;

    void SetHooks(THooks hooks);
    // "127.0.0.1:5025" for the network, a port name otherwise ("/dev/ttyUSB0", "COM3").
    void SetConnection(const QString& where);
    // The time-outs and polling the calibrator is given (the tests shorten them).
    void SetSafety(const calibrator::TSafetyOptions& options) { FSafety = options; }

    // Makes the driver from the settings and starts; false with the reason shown.
    bool StartAutomatic();
    void PauseOrContinue();
    void StopAutomatic();
    verify::Notice Skip(const std::string& reason);
    bool Repeat();
    void Reading(const verify::Reading& reading, const std::optional<verify::VerificationSession::FeedResult>& fed);
    void InstrumentLost();

    bool Active() const { return FRun && FRun->Active(); }
    const automatic::TAutoRun* Run() const { return FRun.get(); }

    QComboBox* ComboLink;
    QLineEdit* EditWhere;
    QComboBox* ComboDriver;
    QLineEdit* EditProfile;
    QPushButton* ButtonAuto;
    QPushButton* ButtonPause;
    QPushButton* ButtonStop;
    QLabel* LabelAuto;

  private:
    void BuildLayout();
    void ChooseProfile();
    calibrator::TCalibratorSettings Settings() const;
    void Post(std::function<void()> job);
    void Say(const QString& text);
    void Show();

    verify::VerificationSession& FSession;
    THooks FHooks;
    calibrator::TSafetyOptions FSafety;
    std::unique_ptr<automatic::TAutoRun> FRun;
};

}  // namespace tavrel::app
