#pragma once

#include <string>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QString>

#include "app/lab_form.h"
#include "verify/session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavrel::app {

// «Данные поверки»: what the engineer enters for one session beyond the header: the kind, owner and date, the
// standards chosen from the lab's registry, the stages done by hand, the sticker and the marks, the reasons when
// unfit. A malformed field keeps the dialog open on «Сохранить», marked and named; empty ones are listed.
class TSessionRecordDialog : public QDialog {
    Q_OBJECT

  public:
    // Which fields may be changed: those fixed when the session starts (kind, owner, date, other conditions,
    // standards) and those filled in as it goes (stages, sticker, marks, reasons, additional information).
    struct TEditable {
        bool fixed = true;
        bool progress = true;
    };
    // `lab`: the record as it stands (an empty owner shows the lab's default one, an empty date `today`);
    // `registry`: the lab's standards; `firmwareExpected`: the version the plan names, if any.
    TSessionRecordDialog(const verify::SessionLab& lab, TRegistry registry, QDate today,
                         const std::string& firmwareExpected, TEditable editable, QWidget* parent = nullptr);

    // The record and the checked standards as entered.
    verify::SessionLab Result() const;
    // Closes the dialog unless a field is malformed; empty or the reason.
    QString Save();

    QComboBox* ComboKind;
    QLineEdit* EditOwner;
    QLineEdit* EditDate;
    QLineEdit* EditOther;
    QListWidget* ListStandards;  // checkable, one item per standard of the registry
    QComboBox* ComboInspection;
    QComboBox* ComboTesting;
    QComboBox* ComboSoftware;  // disabled when the plan names the version: the instrument's is compared with it
    QLineEdit* EditSticker;
    QCheckBox* CheckSignPass;
    QCheckBox* CheckSignMi;
    QLineEdit* EditReasons;
    QLineEdit* EditAdditional;
    QLabel* LabelMissing;
    QLabel* LabelError;
    QPushButton* ButtonSave;

  private:
    void BuildLayout(const std::string& firmwareExpected);
    void Show(const verify::SessionLab& lab);
    void ShowStandards(const std::vector<verify::SessionStandard>& chosen);
    void ShowMissing();

    verify::SessionRecord FRecord;  // as given: the fields the dialog does not show pass through unchanged
    TRegistry FRegistry;            // the list's entries by row
    QDate FToday;
};

}  // namespace tavrel::app
