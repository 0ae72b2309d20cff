#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QDate>
#include <QString>

#include "journal/journal.h"
#include "verify/lab_record.h"
#include "verify/reference_standard.h"

class QDialog;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces shared by the lab's settings, standards and session record dialogs.
namespace tavrel::app {

// The journal's setting that holds the lab's settings as JSON.
inline constexpr const char* kLabSetting = "lab";
// The lab's settings kept in the journal: empty ones when none are stored, and the reason in `error` when they
// cannot be read.
verify::LabSettings ReadLabSettings(const journal::Journal& journal, QString& error);

// The lab's registry of standards by its ids; the entries that cannot be read are named in `error`.
using TRegistry = std::vector<std::pair<std::int64_t, verify::ReferenceStandard>>;
TRegistry ReadRegistry(const journal::Journal& journal, QString& error);
// "01.02.2027", "истёк 01.02.2026" or "срок не указан"; `expired` when no session may start with it on `today`.
QString ValidityText(const verify::ReferenceStandard& standard, QDate today, bool& expired);

// A field of a form and the label the verification library's messages name it by ("Поле «Модификация»: …").
using TNamedField = std::pair<QLineEdit*, QString>;

// Marks red every field a problem names, clears the others; returns the problems, one per line.
QString MarkFields(const std::vector<TNamedField>& fields, const std::vector<std::string>& problems);
// A line edit added to `form` under `caption`.
QLineEdit* AddField(QFormLayout* form, const QString& caption, QWidget* parent);
// A label for messages in red, hidden while empty.
QLabel* ErrorLabel(QWidget* parent);
void ShowError(QLabel* label, const QString& text);

// A wrapped line of explanation at the head of a lab form.
void AddNote(QVBoxLayout* root, const QString& text, QWidget* parent);
// The foot of a lab form added to `root`: the empty fields, the errors, «Сохранить» and «Отмена» (which rejects).
struct TFormFoot {
    QLabel* missing;
    QLabel* error;
    QPushButton* save;
};
TFormFoot AddFormFoot(QDialog* dialog, QVBoxLayout* root);

}  // namespace tavrel::app
