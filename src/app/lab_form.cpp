#include "app/lab_form.h"

#include <algorithm>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace tavrel::app {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

bool IsMissing(const std::string& problem) {
    return problem.ends_with(": не заполнено.");
}

QString MarkFields(const std::vector<TNamedField>& fields, const std::vector<std::string>& problems) {
    QStringList lines;
    for (const std::string& problem : problems) {
        lines << QString::fromStdString(problem);
    }
    for (const auto& [edit, label] : fields) {
        const QString name = QStringLiteral("«%1»").arg(label);
        const bool named = std::any_of(lines.cbegin(), lines.cend(), [&name](const QString& l) { return l.contains(name); });
        edit->setStyleSheet(named ? QStringLiteral("border: 2px solid #c62828;") : QString());
        edit->setProperty("Marked", named);
    }
    return lines.join(QLatin1Char('\n'));
}

QLineEdit* AddField(QFormLayout* form, const QString& caption, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    form->addRow(caption, edit);
    return edit;
}

QLabel* ErrorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

void ShowError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace tavrel::app
