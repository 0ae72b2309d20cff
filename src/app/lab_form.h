#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QString>

class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

// Pieces shared by the lab's settings and standards dialogs.
namespace tavrel::app {

// A field of a form and the label the verification library's messages name it by ("Поле «Модификация»: …").
using TNamedField = std::pair<QLineEdit*, QString>;

QString Q(const std::string& text);
// Whether the message says the field is only empty, which the lab's dialogs let pass as missing.
bool IsMissing(const std::string& problem);
// Marks red every field a problem names, clears the others; returns the problems, one per line.
QString MarkFields(const std::vector<TNamedField>& fields, const std::vector<std::string>& problems);
// A line edit added to `form` under `caption`.
QLineEdit* AddField(QFormLayout* form, const QString& caption, QWidget* parent);
// A label for messages in red, hidden while empty.
QLabel* ErrorLabel(QWidget* parent);
void ShowError(QLabel* label, const QString& text);

}  // namespace tavrel::app
