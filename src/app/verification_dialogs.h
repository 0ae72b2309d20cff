#pragma once

#include <optional>

#include <QDialog>
#include <QString>

#include "app/lab_export.h"
#include "journal/journal.h"
#include "verify/limits.h"
#include "verify/report.h"
#include "verify/sequence.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextBrowser;

namespace tavrel::app {

// A session read back from the journal: its plan with every recorded point restored; empty and the
// reason in `error` when the stored plan cannot be read.
std::optional<verify::Sequence> SequenceOf(const journal::StoredSession& stored, QString& error);
verify::SessionInfo InfoOf(const journal::SessionHeader& header);

// The limits the engineer enters per range of the plan: none, ±(a % of nominal + b % of range) or ±absolute.
// «Запомнить» closes it only when every row makes a limit; otherwise the rows that do not are marked and named.
class TLimitsDialog : public QDialog {
    Q_OBJECT

  public:
    TLimitsDialog(const verify::Plan& plan, const verify::LimitStore& limits, QWidget* parent = nullptr);
    // The store as «Запомнить» took it; the store given until then.
    verify::LimitStore Result() const;

    QTableWidget* Table;
    QLabel* LabelError;
    QPushButton* ButtonRemember;

  private:
    // The row of FKeys[row]: its name, the limit remembered for it, and whether the plan's own limits win.
    void AddRow(int row, const std::optional<verify::Limit>& limit);
    void Remember();
    // Reads every row into `store`; marks each row that makes no limit and returns the message naming them.
    QString ReadRows(verify::LimitStore& store);
    // The limit the row makes (none when its form is «не задан»), or why it makes none.
    verify::LimitRead ReadRow(int row) const;
    void MarkRow(int row, const QString& error);

    verify::Plan FPlan;
    std::vector<verify::RangeKey> FKeys;
    verify::LimitStore FLimits;
};

// "Журнал": sessions by serial number, date and standard used, one opened read-only, its protocol issued or
// exported again; the export of finished sessions to the Federal fund.
class TJournalDialog : public QDialog {
    Q_OBJECT

  public:
    TJournalDialog(const QString& journalPath, const QString& exportDirectory, QWidget* parent = nullptr);

    // Fills the list (only the sessions done with the standard chosen in ComboStandard); empty or the reason.
    QString Search(const QString& serial, const QString& dateFrom, const QString& dateTo);
    // Shows one session's protocol; empty or the reason.
    QString Open(std::int64_t session);
    // Writes the opened session's protocol (PDF and CSV beside it), issuing it when the session is finished;
    // empty or the reason.
    QString Export(const QString& pdfPath);
    // The request «Выгрузить в «Аршин»…» makes from the dates entered and the opened session.
    ArshinRequest ArshinRequestOf(bool onlyOpened, bool embed) const;
    // The unfinished session the engineer chose to continue (the dialog closes then).
    std::optional<std::int64_t> ContinueRequested() const { return FContinue; }

    QLineEdit* EditSerial;
    QLineEdit* EditFrom;
    QLineEdit* EditTo;
    QComboBox* ComboStandard;  // the registry's standards; data: the registry id, 0 for any
    QTableWidget* Table;
    QTextBrowser* View;
    QPushButton* ButtonContinue;
    QPushButton* ButtonArshin;

  private:
    void ExportAs();
    void ExportToArshinAs();
    void FillStandards();

    QString FJournalPath;
    QString FExportDirectory;
    std::optional<ProtocolDocument> FOpened;
    std::optional<std::int64_t> FOpenedId;
    std::optional<std::int64_t> FOpenedUnfinished;  // the opened session, when it is unfinished
    std::optional<std::int64_t> FContinue;
};

}  // namespace tavrel::app
