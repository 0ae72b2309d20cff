#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "verify/lab_record.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel::app {

// «Лаборатория»: the lab's settings, kept in the journal. Empty fields are allowed and listed as missing; a
// malformed one keeps the dialog open on «Сохранить», marked and named.
class TLabSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    TLabSettingsDialog(journal::Journal& journal, QWidget* parent = nullptr);
    // The settings as typed; `error` names the interval when it is no whole number.
    verify::LabSettings Read(QString& error) const;
    // Stores the settings unless a field is malformed; empty or the reason.
    QString Save();

    QLineEdit* EditCipher;
    QLineEdit* EditOwner;
    QLineEdit* EditTypeNumber;
    QLineEdit* EditModification;
    QLineEdit* EditProcedure;
    QLineEdit* EditInterval;
    QLabel* LabelMissing;
    QLabel* LabelError;
    QPushButton* ButtonSave;

  private:
    // The settings as typed, their empty fields (allowed) and malformed ones (refused).
    struct TCheck {
        verify::LabSettings settings;
        std::vector<std::string> missing;
        std::vector<std::string> malformed;
    };
    TCheck Check() const;
    void Show(const verify::LabSettings& settings);
    void ShowMissing(const std::vector<std::string>& missing);

    journal::Journal& FJournal;
};

}  // namespace tavrel::app
