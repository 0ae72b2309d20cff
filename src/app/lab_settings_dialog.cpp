/*
 * Runs the lab settings dialog. It loads the stored settings into six line edits, rechecks them on
 * every edit to list the empty fields, and on Сохранить stores them in the journal as JSON. Check
 * is the single place that reads the form: Read turns the edits into LabSettings, and the
 * library's problems are split into missing ones, which are allowed, and malformed ones, which
 * block saving and get their fields marked. Save returns its message to the button's handler,
 * which shows it under the form; on success the dialog is accepted.
 */
#include "app/lab_settings_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/lab_form.h"
#include "app/ui_support.h"
#include "verify/text_rules.h"

namespace tavrel::app {

namespace {

// One spelling of the interval's label serves Read's error text, Check's filtering and the field
// name that MarkFields looks for. All three must agree for the matching to work.
const QString kInterval = QStringLiteral("Межповерочный интервал");

// Surrounding spaces are trimmed, so they never reach the settings or count as filled.
std::string Text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

}  // namespace

TLabSettingsDialog::TLabSettingsDialog(journal::Journal& journal, QWidget* parent)
    : QDialog(parent), FJournal(journal) {
    setObjectName(QStringLiteral("LabSettingsDialog"));
    setWindowTitle(QStringLiteral("Лаборатория"));
    setFont(SansFont(12));
    resize(640, 0);
    auto* root = new QVBoxLayout(this);
    AddNote(root,
            QStringLiteral("Сведения лаборатории для протокола и выгрузки во ФГИС «Аршин». Программа их не "
                           "подставляет: пустое поле остаётся пустым."),
            this);
    auto* form = new QFormLayout();
    EditCipher = AddField(form, QStringLiteral("Условный шифр знака поверки:"), this);
    EditCipher->setPlaceholderText(QStringLiteral("1–3 заглавные буквы А–Я"));
    EditOwner = AddField(form, QStringLiteral("Владелец по умолчанию:"), this);
    EditTypeNumber = AddField(form, QStringLiteral("Номер типа в Госреестре:"), this);
    EditModification = AddField(form, QStringLiteral("Модификация:"), this);
    EditProcedure = AddField(form, QStringLiteral("Методика поверки:"), this);
    EditInterval = AddField(form, QStringLiteral("Межповерочный интервал, месяцев:"), this);
    root->addLayout(form);
    const TFormFoot foot = AddFormFoot(this, root);
    LabelMissing = foot.missing;
    LabelError = foot.error;
    ButtonSave = foot.save;
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ShowError(LabelError, Save()); });
    // These are connected before Show fills the edits, so loading the stored values also refreshes
    // the missing-fields line.
    for (QLineEdit* edit : {EditCipher, EditOwner, EditTypeNumber, EditModification, EditProcedure, EditInterval}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { ShowMissing(Check().missing); });
    }

    // Even when the stored settings cannot be read, the dialog opens with empty fields and the
    // reason shown in red.
    QString error;
    Show(ReadLabSettings(FJournal, error));
    ShowError(LabelError, error);
}

void TLabSettingsDialog::Show(const verify::LabSettings& s) {
    EditCipher->setText(Q(s.signCipher));
    EditOwner->setText(Q(s.owner));
    EditTypeNumber->setText(Q(s.typeNumber));
    EditModification->setText(Q(s.modification));
    EditProcedure->setText(Q(s.procedure));
    // When no interval is stored, the field stays blank rather than showing 0.
    EditInterval->setText(s.intervalMonths ? QString::number(*s.intervalMonths) : QString());
    ShowMissing(Check().missing);
}

void TLabSettingsDialog::ShowMissing(const std::vector<std::string>& missing) {
    QStringList names;
    // Each missing-field problem is reduced to the name of its field. The names are joined with
    // commas into a single sentence.
    for (const std::string& problem : missing) {
        names << Q(verify::NamedField(problem));
    }
    LabelMissing->setText(names.isEmpty() ? QString()
                                          : QStringLiteral("Не заполнено (в протокол и выгрузку не попадёт): %1.")
                                                .arg(names.join(QStringLiteral(", "))));
}

verify::LabSettings TLabSettingsDialog::Read(QString& error) const {
    verify::LabSettings s;
    s.signCipher = Text(EditCipher);
    s.owner = Text(EditOwner);
    s.typeNumber = Text(EditTypeNumber);
    s.modification = Text(EditModification);
    s.procedure = Text(EditProcedure);
    // A whole number, as QString::toInt reads it, is stored: "12" gives 12. A blank field leaves
    // intervalMonths unset with no error. Anything else, such as "12 мес", also leaves it unset
    // but names the field in `error`.
    const QString interval = EditInterval->text().trimmed();
    bool number = false;
    const int months = interval.toInt(&number);
    if (number) {
        s.intervalMonths = months;
    } else if (!interval.isEmpty()) {
        error = QStringLiteral("Поле «%1»: целое число месяцев, а не «%2».").arg(kInterval, interval);
    }
    return s;
}

TLabSettingsDialog::TCheck TLabSettingsDialog::Check() const {
    TCheck check;
    QString intervalError;
    check.settings = Read(intervalError);
    // The interval's own error counts as malformed at once. The library cannot report it, because
    // Read left the interval unset.
    if (!intervalError.isEmpty()) {
        check.malformed.push_back(intervalError.toStdString());
    }
    for (std::string& problem : verify::LabSettingsProblems(check.settings)) {
        if (!verify::IsMissing(problem)) {
            check.malformed.push_back(std::move(problem));
        } else if (intervalError.isEmpty() || !Q(problem).contains(kInterval)) {
            check.missing.push_back(std::move(problem));
        }
    }
    return check;
}

QString TLabSettingsDialog::Save() {
    const TCheck check = Check();
    // Missing fields are listed again but never block saving; only malformed fields do.
    ShowMissing(check.missing);
    const QString marked = MarkFields({{EditCipher, QStringLiteral("Условный шифр знака поверки")},
                                       {EditOwner, QStringLiteral("Владелец")},
                                       {EditTypeNumber, QStringLiteral("Номер типа в Госреестре")},
                                       {EditModification, QStringLiteral("Модификация")},
                                       {EditProcedure, QStringLiteral("Методика поверки")},
                                       {EditInterval, kInterval}},
                                      check.malformed);
    // Nothing is written, and the dialog stays open with the bad fields outlined.
    if (!marked.isEmpty()) {
        return QStringLiteral("Не сохранено, исправьте отмеченные поля:\n%1").arg(marked);
    }
    // A journal failure is returned as it is, and the dialog stays open.
    const journal::Status saved = FJournal.SaveSetting(kLabSetting, verify::LabSettingsToJson(check.settings));
    if (!saved) {
        return Q(saved.error());
    }
    accept();
    return {};
}

}  // namespace tavrel::app
