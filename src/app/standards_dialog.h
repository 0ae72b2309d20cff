#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "verify/reference_standard.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavrel::app {

// «Эталоны»: the lab's registry of reference standards. Each row shows how long its certificate is valid, an
// expired one in red; an entry is checked before it is stored, a malformed one refused with its message.
class TStandardsDialog : public QDialog {
    Q_OBJECT

  public:
    // `today` decides which certificates have expired.
    TStandardsDialog(journal::Journal& journal, QDate today, QWidget* parent = nullptr);

    // The form as typed.
    verify::ReferenceStandard Read() const;
    // Registers the form as a new standard; empty or the reason.
    QString Add();
    // Stores the form over the chosen standard; empty or the reason.
    QString Update();
    // Fills the table from the registry; empty or the reason.
    QString Reload();

    QTableWidget* Table;
    QComboBox* ComboKind;
    QLineEdit* EditType;
    QLineEdit* EditSerial;
    QLineEdit* EditNumber;  // registration number of a standard, type number of an instrument
    QLineEdit* EditCertificate;
    QLineEdit* EditValidUntil;
    QPushButton* ButtonAdd;
    QPushButton* ButtonUpdate;
    QLabel* LabelError;

  private:
    void ShowRow(int row, const verify::ReferenceStandard& standard);
    void Choose(int row);
    // Empty when the form makes a standard; else marks the fields and returns the messages.
    QString Check(const verify::ReferenceStandard& standard);

    journal::Journal& FJournal;
    QDate FToday;
    std::vector<std::pair<std::int64_t, verify::ReferenceStandard>> FEntries;  // by row
    std::int64_t FChosen = 0;
};

}  // namespace tavrel::app
