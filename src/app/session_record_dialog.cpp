/*
 * Edits one verification session's lab record: kind, owner, date, other conditions, standards,
 * stage results, sticker, marks of verification and reasons. The constructor adds the standards
 * the session already uses to its copy of the registry, builds the form, fills it with Show, and
 * then enables two groups of widgets by the `editable` flags. Result builds a SessionLab from the
 * kept FRecord, the widgets' values and the checked registry rows. ShowMissing and Save both run
 * verify::SessionRecordProblems on that result: ShowMissing lists the missing fields as they
 * change, and Save marks malformed fields and accepts the dialog only when none are left.
 */
#include "app/session_record_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_support.h"
#include "verify/text_rules.h"

namespace tavrel::app {

namespace {

using verify::StageResult;

// The text is trimmed, so a field holding only spaces is stored as empty.
std::string Text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

// Each item's data holds its StageResult value, which StageOf reads back and ShowStage looks up.
QComboBox* StageCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItem(QStringLiteral("не выполнено"), static_cast<int>(StageResult::NotDone));
    combo->addItem(QStringLiteral("соответствует"), static_cast<int>(StageResult::Passed));
    combo->addItem(QStringLiteral("не соответствует"), static_cast<int>(StageResult::Failed));
    return combo;
}

StageResult StageOf(const QComboBox* combo) {
    return static_cast<StageResult>(combo->currentData().toInt());
}

// A result that is not among the items gives findData -1, which leaves the combo with no
// selection.
void ShowStage(QComboBox* combo, StageResult result) {
    combo->setCurrentIndex(combo->findData(static_cast<int>(result)));
}

// ValidityText also sets `expired`. The validity is shown as it is when expired and with "до " in
// front otherwise.
QString StandardLine(const verify::ReferenceStandard& s, QDate today) {
    bool expired = false;
    const QString validity = ValidityText(s, today, expired);
    return QStringLiteral("%1 · %2, зав. № %3, свид. № %4")
        .arg(expired ? validity : QStringLiteral("до ") + validity, Q(s.type), Q(s.serial), Q(s.certificate));
}

}  // namespace

// FRecord keeps the whole record, so Result also returns the fields this dialog does not show.
// FRegistry is a copy that this dialog may extend.
TSessionRecordDialog::TSessionRecordDialog(const verify::SessionLab& lab, TRegistry registry, QDate today,
                                           const std::string& firmwareExpected, TEditable editable, QWidget* parent)
    : QDialog(parent), FRecord(lab.record), FRegistry(std::move(registry)), FToday(today) {
    setObjectName(QStringLiteral("SessionRecordDialog"));
    setWindowTitle(QStringLiteral("Данные поверки"));
    setFont(SansFont(12));
    resize(760, 0);
    // A standard the session uses stays in the list even when the registry no longer reads it.
    for (const verify::SessionStandard& used : lab.standards) {
        const bool listed = std::any_of(FRegistry.begin(), FRegistry.end(),
                                        [&used](const auto& entry) { return entry.first == used.id; });
        if (!listed) {
            FRegistry.emplace_back(used.id, used.standard);
        }
    }
    BuildLayout(firmwareExpected);
    Show(lab);
    // Only the kind, owner and date re-run ShowMissing as they change; Show has already run it
    // once for the first values.
    connect(ComboKind, &QComboBox::currentIndexChanged, this, &TSessionRecordDialog::ShowMissing);
    connect(EditOwner, &QLineEdit::textChanged, this, &TSessionRecordDialog::ShowMissing);
    connect(EditDate, &QLineEdit::textChanged, this, &TSessionRecordDialog::ShowMissing);
    // `fixed` governs the header fields and the standards, `progress` the stage results and the
    // fields after them.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboKind, EditOwner, EditDate, EditOther, ListStandards}) {
        w->setEnabled(editable.fixed);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ComboInspection, ComboTesting, EditSticker, CheckSignPass,
                                                      CheckSignMi, EditReasons, EditAdditional}) {
        w->setEnabled(editable.progress);
    }
    // When the plan names a firmware version, this stage is not edited here: its tooltip says the
    // version is compared with the one read from the instrument.
    ComboSoftware->setEnabled(editable.progress && firmwareExpected.empty());
    // The explanation of how to change the header fields is attached to the kind combo only.
    if (!editable.fixed) {
        ComboKind->setToolTip(
            QStringLiteral("Вид, владелец, дата и эталоны поверки исправляются кнопкой «Исправить "
                           "шапку»."));
    }
}

void TSessionRecordDialog::BuildLayout(const std::string& firmwareExpected) {
    auto* root = new QVBoxLayout(this);
    AddNote(root,
            QStringLiteral("Сведения этой поверки для протокола и выгрузки во ФГИС «Аршин». Температура, давление "
                           "и влажность вводятся на вкладке, в шапке сеанса."),
            this);
    auto* form = new QFormLayout();
    ComboKind = new QComboBox(this);
    // Data 0 stands for no kind chosen; Result turns it into an empty optional.
    ComboKind->addItem(QStringLiteral("не указан"), 0);
    ComboKind->addItem(QStringLiteral("первичная"), static_cast<int>(verify::VerificationKind::Primary));
    ComboKind->addItem(QStringLiteral("периодическая"), static_cast<int>(verify::VerificationKind::Periodic));
    form->addRow(QStringLiteral("Вид поверки:"), ComboKind);
    EditOwner = AddField(form, QStringLiteral("Владелец:"), this);
    EditDate = AddField(form, QStringLiteral("Дата поверки:"), this);
    EditDate->setPlaceholderText(QStringLiteral("ГГГГ-ММ-ДД"));
    EditOther = AddField(form, QStringLiteral("Прочие условия:"), this);
    EditOther->setPlaceholderText(QStringLiteral("необязательно"));
    ListStandards = new QListWidget(this);
    ListStandards->setObjectName(QStringLiteral("ListStandards"));
    ListStandards->setMinimumHeight(90);
    form->addRow(QStringLiteral("Эталоны:"), ListStandards);
    ComboInspection = StageCombo(this);
    form->addRow(QStringLiteral("Внешний осмотр:"), ComboInspection);
    ComboTesting = StageCombo(this);
    form->addRow(QStringLiteral("Опробование:"), ComboTesting);
    ComboSoftware = StageCombo(this);
    if (!firmwareExpected.empty()) {
        ComboSoftware->setToolTip(
            QStringLiteral("План требует версию ПО %1: она сравнивается с версией, считанной из прибора.")
                .arg(Q(firmwareExpected)));
    }
    form->addRow(QStringLiteral("Подтверждение соответствия ПО:"), ComboSoftware);
    EditSticker = AddField(form, QStringLiteral("Номер наклейки:"), this);
    EditSticker->setPlaceholderText(QStringLiteral("11 цифр, необязательно"));
    auto* marks = new QHBoxLayout();
    CheckSignPass = new QCheckBox(QStringLiteral("в паспорте"), this);
    CheckSignMi = new QCheckBox(QStringLiteral("на средстве измерений"), this);
    marks->addWidget(CheckSignPass);
    marks->addWidget(CheckSignMi);
    marks->addStretch(1);
    form->addRow(QStringLiteral("Знак поверки:"), marks);
    EditReasons = AddField(form, QStringLiteral("Причины непригодности:"), this);
    EditReasons->setPlaceholderText(QStringLiteral("при заключении «непригодно»"));
    EditAdditional = AddField(form, QStringLiteral("Дополнительные сведения:"), this);
    EditAdditional->setPlaceholderText(QStringLiteral("необязательно"));
    root->addLayout(form);
    const TFormFoot foot = AddFormFoot(this, root);
    LabelMissing = foot.missing;
    LabelError = foot.error;
    ButtonSave = foot.save;
    // An empty text from Save means the dialog was accepted. Any other text is shown under the
    // form, and the dialog stays open.
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ShowError(LabelError, Save()); });
}

// A blank owner is filled from the record's lab owner, and a blank date with today's date in ISO
// form (YYYY-MM-DD). A record with no kind selects the "не указан" item, whose data is 0.
void TSessionRecordDialog::Show(const verify::SessionLab& lab) {
    const verify::SessionRecord& r = lab.record;
    ComboKind->setCurrentIndex(ComboKind->findData(r.kind ? static_cast<int>(*r.kind) : 0));
    EditOwner->setText(Q(r.owner.empty() ? r.lab.owner : r.owner));
    EditDate->setText(r.date.empty() ? FToday.toString(Qt::ISODate) : Q(r.date));
    EditOther->setText(Q(r.otherConditions));
    ShowStandards(lab.standards);
    ShowStage(ComboInspection, r.inspection);
    ShowStage(ComboTesting, r.testing);
    ShowStage(ComboSoftware, r.software);
    EditSticker->setText(Q(r.stickerNumber));
    CheckSignPass->setChecked(r.signPass);
    CheckSignMi->setChecked(r.signMi);
    EditReasons->setText(Q(r.reasons));
    EditAdditional->setText(Q(r.additionalInfo));
    ShowMissing();
}

// There is one checkable row per registry entry, in registry order, checked when the session uses
// its id. An expired standard is only coloured and given a tooltip; its row can still be checked.
// An empty registry gets a single hint row, which Result never reads because it loops over
// FRegistry's size, 0 in that case.
void TSessionRecordDialog::ShowStandards(const std::vector<verify::SessionStandard>& chosen) {
    ListStandards->clear();
    for (const auto& [id, standard] : FRegistry) {
        auto* item = new QListWidgetItem(StandardLine(standard, FToday), ListStandards);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        const bool used = std::any_of(chosen.begin(), chosen.end(),
                                      [id = id](const verify::SessionStandard& s) { return s.id == id; });
        item->setCheckState(used ? Qt::Checked : Qt::Unchecked);
        bool expired = false;
        ValidityText(standard, FToday, expired);
        if (expired) {
            item->setForeground(QColor(0xc6, 0x28, 0x28));
            item->setToolTip(QStringLiteral("Поверку с этим эталоном начать нельзя, пока свидетельство не продлено."));
        }
    }
    if (FRegistry.empty()) {
        ListStandards->addItem(QStringLiteral("Реестр эталонов пуст: добавьте их кнопкой «Эталоны…»."));
    }
}

// The values are read back into a copy of FRecord, so the same dialog can be read many times
// without changing it. Checked row N adds FRegistry[N] with its id and standard; for example,
// checking rows 0 and 2 of three gives two standards, in registry order.
verify::SessionLab TSessionRecordDialog::Result() const {
    verify::SessionLab lab;
    verify::SessionRecord& r = lab.record;
    r = FRecord;
    const int kind = ComboKind->currentData().toInt();
    r.kind = kind == 0 ? std::nullopt : std::optional(static_cast<verify::VerificationKind>(kind));
    r.owner = Text(EditOwner);
    r.date = Text(EditDate);
    r.otherConditions = Text(EditOther);
    r.inspection = StageOf(ComboInspection);
    r.testing = StageOf(ComboTesting);
    r.software = StageOf(ComboSoftware);
    r.stickerNumber = Text(EditSticker);
    r.signPass = CheckSignPass->isChecked();
    r.signMi = CheckSignMi->isChecked();
    r.reasons = Text(EditReasons);
    r.additionalInfo = Text(EditAdditional);
    for (int row = 0; row < static_cast<int>(FRegistry.size()); ++row) {
        if (ListStandards->item(row)->checkState() == Qt::Checked) {
            lab.standards.push_back(
                {FRegistry[static_cast<std::size_t>(row)].first, FRegistry[static_cast<std::size_t>(row)].second});
        }
    }
    return lab;
}

// Only problems of the missing kind are named here. Malformed values show only when Save is
// pressed.
void TSessionRecordDialog::ShowMissing() {
    QStringList names;
    for (const std::string& problem : verify::SessionRecordProblems(Result().record)) {
        if (verify::IsMissing(problem)) {
            names << Q(verify::NamedField(problem));
        }
    }
    LabelMissing->setText(names.isEmpty() ? QString()
                                          : QStringLiteral("Не заполнено (нужно для протокола и выгрузки): %1.")
                                                .arg(names.join(QStringLiteral(", "))));
}

// Each edit is paired with the name verify::NamedField gives for its problems; the names must
// match for the edit to be marked.
QString TSessionRecordDialog::Save() {
    const std::vector<TNamedField> fields = {{EditOwner, QStringLiteral("Владелец")},
                                             {EditDate, QStringLiteral("Дата поверки")},
                                             {EditOther, QStringLiteral("Прочие условия")},
                                             {EditSticker, QStringLiteral("Номер наклейки")},
                                             {EditReasons, QStringLiteral("Причины непригодности")},
                                             {EditAdditional, QStringLiteral("Дополнительные сведения")}};
    // Only this dialog's fields: the conditions are the tab's, checked there.
    std::vector<std::string> malformed = verify::SessionRecordProblems(Result().record);
    // Missing fields do not block saving; ShowMissing lists them. Problems of fields not in the
    // list, such as the tab's conditions, are dropped too. So a blank owner alone still saves,
    // while a malformed sticker number keeps the dialog open with that field marked.
    std::erase_if(malformed, [&fields](const std::string& p) {
        const QString field = Q(verify::NamedField(p));
        return verify::IsMissing(p) ||
               std::none_of(fields.begin(), fields.end(), [&field](const TNamedField& f) { return f.second == field; });
    });
    ShowMissing();
    // MarkFields gives the text listing the marked fields; a non-empty text means at least one
    // field is wrong and nothing is accepted.
    const QString marked = MarkFields(fields, malformed);
    if (!marked.isEmpty()) {
        return QStringLiteral("Не сохранено, исправьте:\n%1").arg(marked);
    }
    accept();
    return {};
}

}  // namespace tavrel::app
