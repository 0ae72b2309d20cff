#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/protocol_pdf.h"
#include "journal/journal.h"
#include "verify/limits.h"
#include "verify/measurement.h"
#include "verify/report.h"
#include "verify/sequence.h"
#include "verify/session.h"

class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavrel::protocol {
class TTavrel;
}

namespace tavrel::calibrator {
struct TIdentity;
}

namespace tavrel::app {

class TAutoPanel;
class TFitPicture;
class TJournalRecordStore;
class TTrendChart;

// The page "Поверка": shows the session (src/verify's VerificationSession) and forwards the engineer's
// buttons and the instrument's answers to it; saves the protocol, keeps the remembered limits, opens the
// journal. It never talks to the port itself: range and layout changes go out through the hooks.
class TVerificationTab : public QWidget {
    Q_OBJECT

  public:
    struct THooks {
        std::function<void(const std::vector<std::uint8_t>&)> SendCommand;  // queue one command frame
        std::function<void(verify::Layout)> SwitchLayout;                   // as the mode group would
        std::function<void()> RequestReading{};  // a measurement now, the polling going on from here
    };
    // Asks the operator a yes/no question; true for yes.
    using TAsk = std::function<bool(const QString& question)>;

    // `dataDirectory`: where the journal and the remembered limits live (the per-user data directory).
    explicit TVerificationTab(const QString& dataDirectory, QWidget* parent = nullptr);
    ~TVerificationTab() override;

    void SetHooks(THooks hooks);
    // Replaces the message box that asks (the tests answer themselves).
    void SetAsk(TAsk ask);

    // From the session controller.
    void DeviceIdentity(const protocol::TTavrel& model);
    // `workState`: the layout the instrument has confirmed (0, 1, 2; 255 none).
    void DeviceMeasure(const protocol::TTavrel& model, std::uint8_t workState);
    // No measurement came for a while: the live value is no longer shown as current.
    void DeviceReadingsOutdated();
    void LineClosed();

    // What the buttons do; the tests drive the page through these as well.
    QString LoadPlanFile(const QString& path);  // empty or the Russian reason
    // The same off the main thread; the page shows the result when it is read.
    void LoadPlanFileLater(const QString& path);
    bool PlanLoading() const { return FPlanLoading; }
    void UseBuiltInTemplate();
    // Asks first when a running session still has points to measure.
    bool StartSession();
    bool ContinueSession(std::int64_t session);
    void Measure();
    void Repeat();
    bool Skip(const QString& reason);
    void Back();
    void Next();
    void ConfirmInstrumentChange();
    // Unlocks the header fields of a running session, and the fields of its record fixed at the start; a second
    // call writes them as a correction.
    void CorrectHeader();
    // What «Данные поверки…» saved: the record and standards the next session starts with, the progress of the
    // open session (written to the journal at once), or, while its header is corrected, part of that correction.
    void EnterRecord(const verify::SessionLab& entered);
    // The record and standards the next session starts with, as entered so far.
    const verify::SessionLab& Draft() const { return FDraft; }
    // Writes the PDF at `pdfPath` and the CSV beside it (same name, .csv); empty or the reason.
    QString SaveProtocol(const QString& pdfPath);
    // The same on a worker thread, «Сохранить протокол» disabled until it is done.
    void SaveProtocolLater(const QString& pdfPath);
    bool Saving() const { return FSaving; }
    // The finished session, read back from the journal, to the Federal fund's XML at `xmlPath` on a worker
    // thread, «Выгрузить в «Аршин»…» disabled until it is done; the message says what became of it.
    void ExportToArshinLater(const QString& xmlPath, bool embedProtocol);
    void SetLimit(const verify::RangeKey& key, const std::optional<verify::Limit>& limit);
    // A session with points still to measure is about to be left: true when the operator agrees (or nothing
    // would be left). `closing`: the program is being closed.
    bool ConfirmLeaveSession(bool closing = false);
    // Where the file dialogs open: the folder used last, at first the user's documents folder.
    QString DialogFolder() const { return FDialogFolder; }

    const verify::LimitStore& Limits() const { return FSession->limits(); }
    const std::optional<verify::Sequence>& Session() const { return FSession->sequence(); }
    const verify::VerificationSession& Machine() const { return *FSession; }
    std::optional<std::int64_t> JournalSession() const { return FSession->id(); }
    bool Measuring() const { return FSession->measurer().has_value(); }
    verify::ProtocolData Protocol() const { return FSession->Protocol(); }
    // The protocol as saved from the page: with the lab's part, unnumbered until the journal issues it.
    ProtocolDocument Document() const;
    // The journal; null when it could not be opened (the session then lives in memory only).
    journal::Journal* Journal() const { return FJournal.get(); }
    QString DataDirectory() const { return FDataDirectory; }

    // Controls, for the tests and the screenshots.
    QLabel* LabelIdentity;
    QLineEdit* EditOperator;
    QLineEdit* EditCalibratorType;
    QLineEdit* EditCalibratorSerial;
    QLineEdit* EditTemperature;
    QLineEdit* EditPressure;
    QLineEdit* EditHumidity;
    QLabel* LabelPlan;
    QPushButton* ButtonTemplate;
    QPushButton* ButtonFile;
    QPushButton* ButtonLimits;
    QPushButton* ButtonStart;
    QPushButton* ButtonContinue;
    QPushButton* ButtonCorrect;
    QPushButton* ButtonLab;
    QPushButton* ButtonStandards;
    QPushButton* ButtonRecord;
    QLabel* LabelRecord;
    QLabel* LabelInstruction;
    TFitPicture* ImageWiring;
    QLabel* LabelLive;
    QLabel* LabelMismatch;
    QPushButton* ButtonChange;
    TTrendChart* Chart;
    QLabel* LabelState;
    QLabel* LabelResult;
    QLabel* LabelVerdict;
    QPushButton* ButtonMeasure;
    QPushButton* ButtonRepeat;
    QLineEdit* EditSkipReason;
    QPushButton* ButtonSkip;
    QPushButton* ButtonBack;
    QPushButton* ButtonNext;
    QLabel* LabelOverall;
    QPushButton* ButtonSave;
    QPushButton* ButtonArshin;
    QLabel* LabelMessage;
    QTableWidget* TablePoints;
    TAutoPanel* PanelAuto = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildLayout();
    void BuildAutoPanel();
    // The calibrator answered for an automatic run: the session starts with its identity in the header.
    std::vector<std::string> ExpectedCalibrators() const;
    bool BeginAutomatic(const calibrator::TIdentity& identity);
    void OpenJournalFile();
    verify::LimitStore LoadLimits();
    QString SaveLimits();
    void ApplyLimits(verify::LimitStore limits);
    void ShowMessage(const QString& text, bool error);
    void ShowNotice(const verify::Notice& notice);
    void ShowPoint();
    void ShowLive(const QString& text);
    // The result of the point `index` under the live value, with its verdict badge.
    void ShowResultOf(std::size_t index);
    void ClearResult();
    void ShowFed(const verify::VerificationSession::FeedResult& result, const verify::TestPoint& point);
    void ShowMismatch(const verify::TestPoint& point, const verify::Reading& reading, const protocol::TTavrel& model);
    void SetPlan(verify::Plan plan, const QString& name, const QString& file);
    void FillTable();
    void UpdateButtons();
    void LockSessionFields();
    void ChoosePlanFile();
    void EditLimits();
    void OpenJournalWindow();
    void OpenLabSettings();
    void OpenStandards();
    void OpenSessionRecord();
    // The record and standards of the open session, of its correction, or of the next session.
    verify::SessionLab CurrentLab() const;
    void ShowRecordSummary();
    // The record «Данные поверки…» opens on: CurrentLab with the lab's settings and the conditions as typed.
    verify::SessionLab ShownLab() const;
    // A session is open: started or continued, and not yet closed.
    bool SessionOpen() const { return FSession->active() && !FSession->closed(); }
    void SaveProtocolAs();
    void ExportToArshinAs();
    QString JournalPath() const;
    // The session is finished in the journal: its protocol is issued from there and it can be exported.
    bool FinishedInJournal() const;
    QString ChooseFile(bool save, const QString& title, const QString& name, const QString& filter);
    // The header and the pressure as typed; empty or what is missing.
    QString ReadHeader(verify::SessionInfo& info, std::optional<double>& pressure) const;
    void ShowHeader(const verify::SessionInfo& info, const std::optional<double>& pressure);
    std::optional<verify::Reading> ReadingOf(const protocol::TTavrel& model, std::uint8_t workState, int channel) const;

    QString FDataDirectory;
    QString FDialogFolder;
    THooks FHooks;
    TAsk FAsk;
    std::unique_ptr<journal::Journal> FJournal;
    std::unique_ptr<TJournalRecordStore> FStore;
    std::unique_ptr<verify::VerificationSession> FSession;
    verify::Plan FPlan;
    bool FPlanLoading = false;
    bool FSaving = false;
    bool FCorrecting = false;
    verify::SessionLab FDraft;                // for the next session
    verify::SessionLab FCorrection;           // of the running session, while its header is corrected
    std::optional<std::size_t> FResultPoint;  // the point whose result is shown
    QPointer<QWidget> FWatchedWindow;  // the top-level window whose closing asks first
    int FLiveChannel = 0;              // the channel whose reading the live value shows; 0: none
    // What the instrument last reported, for the offer to change its range or layout.
    std::optional<verify::Layout> FDeviceLayout;
    double FDeviceRange[3] = {0, 0, 0};
    double FDeviceShunt = 0;
    bool FModeChangeAllowed = true;
    QElapsedTimer FClock;
};

}  // namespace tavrel::app
