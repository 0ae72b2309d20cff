#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "bus/subscriber_class.h"
#include "link/data_helper.h"
#include "protocol/data_parser.h"
#include "protocol/tavrel.h"

class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace tavrel::link {
class ISubscribeMessage;
class TXComPortModule;
}  // namespace tavrel::link

namespace tavrel::app {

class TGridPanel;
class TImage;
class TRadioGroup;
class TStatusBar;
class TVerificationTab;

// The main window: connect button, mode group, channel frames, status bar, and the session controller
// that drives the conversation with the instrument (session_controller.cpp).
class TMainForm : public QWidget, public bus::TSubscriberObject {
    Q_OBJECT

  public:
    // The window's four port-message handlers, all delivered on the main thread.
    static const bus::TSubscriberClass Registration;
    const bus::TSubscriberClass& SubscriberClass() const override { return Registration; }

    // `module` is the process-wide exchange module; it outlives the window.
    explicit TMainForm(link::TXComPortModule& module, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Marks a session against the instrument simulator: title and banner say so.
    void SetSimulatorBanner(bool simulator);

    // Whether a verification session is in progress; only then does a lost line come back by itself. By
    // default the page "Поверка" is asked (a session started and not finished).
    using TSessionInProgress = std::function<bool()>;
    void SetSessionInProgress(TSessionInProgress query);

    // Controls, under their designer names (also their object names).
    QWidget* TopPanel;
    QTabWidget* PageControl1;
    TRadioGroup* RGModeWork;
    QLabel* LabelModeWork;
    TImage* ImageLogo;
    QPushButton* ButtonRun;
    QPushButton* ButtonAbout;
    QLabel* LabelReference;
    QLabel* LabelContacts;
    QLabel* LabelSimulator;
    QWidget* PanelReconnect;  // shown while the tool waits for the instrument to come back
    QLabel* LabelReconnect;
    QPushButton* ButtonReconnectCancel;
    TVerificationTab* TabVerification;  // page "Поверка"
    TGridPanel* GP;
    QWidget* PanelLog;
    QPlainTextEdit* Memo1;
    TStatusBar* StatusBar1;
    QTimer* Timer1;
    QTimer* TimerInfo;
    std::vector<QImage> ImageListSB;

    // Fields of the window.
    std::uint8_t WorkState = 255;
    int memoryFreePercent = 0;
    int percentAKB = 0;
    protocol::TAKBState AKBState = protocol::TAKBState::takbUnknown;
    protocol::TSourcePower SourcePower = protocol::TSourcePower::tspUnknown;
    QString AKBStateFullInfo;
    QString MemoryFullInfo;

    // Main window operations.
    // The line reaches `Memo1` when the event loop next runs its timers (FlushLog), together with every
    // line added meanwhile: one append per turn instead of one per line, which a flood of bad frames would
    // otherwise pay for on every line (each append lays its block out). A loop kept busy by a flood runs
    // its timers late, so at kLogBlockLines waiting lines they go in at once: no append grows long.
    void AddLogLine(const QString& text);
    static constexpr qsizetype kLogBlockLines = 512;
    // Appends the lines still waiting, in their order, as one block.
    void FlushLog();
    void ShowConnectionState(bool connected);
    void ToggleBusSubscription();
    void RegisterListener();
    void ConnectDevice();
    void DisconnectDevice();
    void ButtonRunClick();
    void ButtonAboutClick();
    void SetStatusText(int index, const QString& text);

    // Port message handlers, delivered on the main thread.
    void OnSubscribeComPortData(const std::shared_ptr<link::ISubscribeMessage>& message);
    void OnSubscribeComPortError(const std::shared_ptr<link::ISubscribeMessage>& message);
    void OnSubscribeComPortEventStatus(const std::shared_ptr<link::ISubscribeMessage>& message);
    void OnSubscribeComPortStatus(const std::shared_ptr<link::ISubscribeMessage>& message);

    // Reconnection (reconnect.cpp): a line lost during a verification session is looked for again every
    // kReconnectPeriodMs, by the work task; an instrument that opens is taken only when it reports the
    // serial number of the one that was lost.
    static constexpr int kReconnectPeriodMs = 1000;
    // An instrument that opened but has not told its identity by then is let go and looked for afresh.
    static constexpr int kIdentityWaitMs = 5000;
    bool Reconnecting() const { return FAwaitedSerial.has_value(); }
    void CancelReconnect();
    void ReconnectTimerTick();

    // Session controller.
    void HandleDeviceAnswer(protocol::TTavrelCMD kind, const std::vector<std::uint8_t>& bytes);
    void RGModeWorkClick();
    void Timer1Timer();
    void TimerInfoTimer();

    // Channel frame grid.
    void UpdateChannelFrames(const protocol::TTavrel* model);
    void ClearGrid();
    void BuildGrid(int rows, int columns);
    void FillGrid(const protocol::TTavrel& model, int layout);
    // A reading older than this is shown as none: three measuring periods passed without a measurement.
    static constexpr int kReadingMaxAgeMs = 3500;

    // Status bar.
    void StatusBar1DrawPanel(QPainter* painter, int panel, const QRect& rect);
    void StatusBar1MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void StatusBar1Click();
    void StatusBarRepaint();
    void ShowPowerDialog();
    void ShowMemoryDialog();

    // The text colour of a battery or memory percentage in the status bar.
    static QColor PercentColor(unsigned percent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();
    void FormCreate();
    void FormClose();
    void FormKeyUp(int key);
    void ClipModeGroup();
    // The page "Поверка" takes the whole window while it is shown; the other pages keep their 160 pixels.
    void PageControl1Change(int index);
    void SendCommand(const std::vector<std::uint8_t>& frame);
    void ShowReadingsOutdated();
    void BuildReconnectPanel(QWidget* parent);
    // Waits for the instrument instead of ending the connection; answers false outside a session or
    // before the instrument told its serial number.
    bool StartReconnect(const QString& reason);
    // An answer while waiting: only the identity of the awaited instrument ends the wait; answers whether
    // the answer may be handled as usual.
    bool ReconnectAnswer(protocol::TTavrelCMD kind, const std::vector<std::uint8_t>& bytes);
    void FinishReconnect();
    link::TWindowHandle WindowHandle() const { return reinterpret_cast<link::TWindowHandle>(this); }

    link::TXComPortModule& FModule;
    bool FClosed = false;
    TSessionInProgress FSessionInProgress;
    // One port error is shown per connection cycle (a hang-up fails the read and a write alike).
    bool FErrorReported = false;
    std::optional<std::int32_t> FLinkSerial;     // the serial number told in this connection
    std::optional<std::int32_t> FAwaitedSerial;  // set while waiting for the lost instrument
    int FModeItem = -1;                          // the mode item last picked, restored after reconnecting
    QTimer* FReconnectTimer;
    QElapsedTimer FAttempt;  // since the last attempt to open the instrument again
    QStringList FPendingLog;
    QTimer* FLogTimer;         // zero-delay, single shot: FlushLog once the turn ends
    QTimer* FReadingAgeTimer;  // single shot, restarted by every filled grid: the readings grew old
};

}  // namespace tavrel::app
