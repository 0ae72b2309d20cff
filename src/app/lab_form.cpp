/*
 * Helpers shared by the lab dialogs: they read the lab's settings and standards from the journal,
 * describe a standard's validity, and build and mark form fields. The readers never fail outright.
 * They return empty or partial results with a reason in `error`, so a dialog can still open.
 * MarkFields links the library's problem messages to form fields through the «quoted» label that
 * each message names.
 */
#include "app/lab_form.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/ui_support.h"

namespace tavrel::app {

verify::LabSettings ReadLabSettings(const journal::Journal& journal, QString& error) {
    const auto stored = journal.Setting(kLabSetting);
    // There are three ways to end with empty settings. The journal cannot give the setting (its
    // error is returned). Nothing is stored yet (no error). The library refuses the stored JSON
    // (its reason is returned).
    if (!stored) {
        error = Q(stored.error());
        return {};
    }
    if (stored.value().empty()) {
        return {};
    }
    std::string unread;
    if (auto settings = verify::LabSettingsFromJson(stored.value(), &unread)) {
        return std::move(*settings);
    }
    error = Q(unread);
    return {};
}

TRegistry ReadRegistry(const journal::Journal& journal, QString& error) {
    const auto stored = journal.Standards();
    if (!stored) {
        error = Q(stored.error());
        return {};
    }
    TRegistry registry;
    QStringList unreadable;
    // An unreadable standard is skipped and named by its id. The entries that do read are still
    // returned, so the registry may be partial while `error` is set.
    for (const journal::StandardEntry& entry : stored.value()) {
        std::string unread;
        if (auto standard = verify::StandardFromJson(entry.data, &unread)) {
            registry.emplace_back(entry.id, std::move(*standard));
        } else {
            unreadable << QStringLiteral("Эталон № %1 не прочитан: %2").arg(entry.id).arg(Q(unread));
        }
    }
    // Joining an empty list gives an empty string, so `error` ends up cleared when every entry was
    // read.
    error = unreadable.join(QLatin1Char('\n'));
    return registry;
}

QString ValidityText(const verify::ReferenceStandard& standard, QDate today, bool& expired) {
    const auto until = verify::ParseIsoDate(standard.validUntil);
    // A missing date counts as expired. A date equal to today is not yet expired, because only an
    // earlier date compares less.
    expired = !until || *until < verify::CivilDate{today.year(), today.month(), today.day()};
    if (!until) {
        return QStringLiteral("срок не указан");
    }
    return expired ? QStringLiteral("истёк %1").arg(Q(verify::RussianText(*until))) : Q(verify::RussianText(*until));
}

QString MarkFields(const std::vector<TNamedField>& fields, const std::vector<std::string>& problems) {
    QStringList lines;
    for (const std::string& problem : problems) {
        lines << QString::fromStdString(problem);
    }
    for (const auto& [edit, label] : fields) {
        // The match uses the label inside « ». That way the label Владелец does not also match
        // «Владелец по умолчанию».
        const QString name = QStringLiteral("«%1»").arg(label);
        const bool named =
            std::any_of(lines.cbegin(), lines.cend(), [&name](const QString& l) { return l.contains(name); });
        // The "Marked" property mirrors the red border. A field that no problem names any more
        // loses both.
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
    // Empty text hides the label, so passing an empty string clears an error that is showing.
    label->setVisible(!text.isEmpty());
}

void AddNote(QVBoxLayout* root, const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    root->addWidget(note);
}

TFormFoot AddFormFoot(QDialog* dialog, QVBoxLayout* root) {
    TFormFoot foot{};
    foot.missing = new QLabel(dialog);
    foot.missing->setObjectName(QStringLiteral("LabelMissing"));
    foot.missing->setWordWrap(true);
    root->addWidget(foot.missing);
    foot.error = ErrorLabel(dialog);
    foot.error->setObjectName(QStringLiteral("LabelError"));
    root->addWidget(foot.error);
    auto* buttons = new QDialogButtonBox(dialog);
    // The Save button is returned for the caller to connect. Only Отмена is wired here, to reject.
    foot.save = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    root->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return foot;
}

}  // namespace tavrel::app
