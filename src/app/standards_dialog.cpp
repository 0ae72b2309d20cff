/*
 * Edits the lab's registry of reference standards kept in the journal. A table lists every stored
 * standard with how long its certificate is valid, and a form below it both shows the selected row
 * and is read back to add a new entry or overwrite the chosen one. Reload reads the registry into
 * FEntries, whose order matches the table rows, so a selected row maps straight to a journal id;
 * Choose stores that id in FChosen and enables updating. Add and Update read the form, run Check
 * and write to the journal only when Check returns nothing, then reload. Every step reports
 * failure as text, which the button handlers show in LabelError.
 */
#include "app/standards_dialog.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/lab_form.h"
#include "app/ui_support.h"

namespace tavrel::app {

namespace {

using Kind = verify::ReferenceStandard::Kind;

// Table columns in display order; scCount is the column count the table is built with, and
// scValid, the last, is the one MakeRowList stretches.
enum TStandardColumn { scType, scSerial, scNumber, scCertificate, scValid, scCount };

// Trimmed so that a value typed with stray spaces is checked and stored without them.
std::string Text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

// The label the library's messages give the number field of this kind.
QString NumberLabel(Kind kind) {
    return kind == Kind::Standard ? QStringLiteral("Регистрационный номер эталона")
                                  : QStringLiteral("Номер типа средства измерений");
}

}  // namespace

// The table starts with no rows; Reload at the end fills it, and its error, when the registry
// cannot be read, is shown at once.
TStandardsDialog::TStandardsDialog(journal::Journal& journal, QDate today, QWidget* parent)
    : QDialog(parent), FJournal(journal), FToday(today) {
    setObjectName(QStringLiteral("StandardsDialog"));
    setWindowTitle(QStringLiteral("Эталоны лаборатории"));
    setFont(SansFont(12));
    resize(900, 560);
    auto* root = new QVBoxLayout(this);
    Table = new QTableWidget(0, scCount, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Тип"), QStringLiteral("Зав. №"),
                                      QStringLiteral("Рег. № / № типа"), QStringLiteral("Свидетельство"),
                                      QStringLiteral("Действует до")});
    MakeRowList(Table);
    root->addWidget(Table, 1);
    auto* form = new QFormLayout();
    ComboKind = new QComboBox(this);
    // The kind travels as the item's data, not its index, so Read and Choose convert with
    // currentData and findData and the order of these two items does not matter.
    ComboKind->addItem(QStringLiteral("эталон (рег. № во ФГИС)"), static_cast<int>(Kind::Standard));
    ComboKind->addItem(QStringLiteral("средство измерений (№ типа)"), static_cast<int>(Kind::Instrument));
    form->addRow(QStringLiteral("Вид:"), ComboKind);
    EditType = AddField(form, QStringLiteral("Тип:"), this);
    EditSerial = AddField(form, QStringLiteral("Заводской номер:"), this);
    EditNumber = AddField(form, QStringLiteral("Рег. № / № типа:"), this);
    EditCertificate = AddField(form, QStringLiteral("Свидетельство о поверке №:"), this);
    EditValidUntil = AddField(form, QStringLiteral("Действует до:"), this);
    EditValidUntil->setPlaceholderText(QStringLiteral("ГГГГ-ММ-ДД"));
    root->addLayout(form);
    LabelError = ErrorLabel(this);
    LabelError->setObjectName(QStringLiteral("LabelError"));
    root->addWidget(LabelError);
    auto* buttons = new QHBoxLayout();
    ButtonAdd = new QPushButton(QStringLiteral("Добавить"), this);
    ButtonUpdate = new QPushButton(QStringLiteral("Сохранить изменения"), this);
    // Stays disabled until Choose picks a row, since before that there is no stored standard to
    // overwrite.
    ButtonUpdate->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(ButtonAdd);
    buttons->addWidget(ButtonUpdate);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    // Add and Update return their outcome as text; ShowError puts it into LabelError.
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { ShowError(LabelError, Add()); });
    connect(ButtonUpdate, &QPushButton::clicked, this, [this] { ShowError(LabelError, Update()); });
    // Closing just accepts: Add and Update have already written to the journal, so there is
    // nothing left to commit.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Selection is single-row, so the first selected item gives the row; an empty selection, such
    // as the one Reload's clearSelection produces, leaves the form unchanged.
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> items = Table->selectedItems();
        if (!items.isEmpty()) {
            Choose(items.front()->row());
        }
    });
    ShowError(LabelError, Reload());
}

// FEntries is replaced and the table resized to its length, so row N of the table and FEntries[N]
// stay in step, which Choose relies on. FChosen is not touched here, so after Add or Update it
// still holds the id chosen before.
QString TStandardsDialog::Reload() {
    QString error;
    FEntries = ReadRegistry(FJournal, error);
    // Clearing emits a selection change with no items, which the handler ignores, so no row is
    // loaded into the form while the rows are rebuilt.
    Table->clearSelection();
    Table->setRowCount(static_cast<int>(FEntries.size()));
    for (int row = 0; row < Table->rowCount(); ++row) {
        ShowRow(row, FEntries[static_cast<std::size_t>(row)].second);
    }
    // Widths follow the new contents; the last column still stretches.
    Table->resizeColumnsToContents();
    return error;
}

// The number cell carries a prefix saying which number it is: the registration number for a
// standard, the type number for an instrument. ValidityText works out the validity text from
// FToday and reports through `expired` whether the certificate has run out.
void TStandardsDialog::ShowRow(int row, const verify::ReferenceStandard& s) {
    const bool standard = s.kind == Kind::Standard;
    const QStringList cells = {Q(s.type), Q(s.serial),
                               standard ? QStringLiteral("рег. № %1").arg(Q(s.registration))
                                        : QStringLiteral("тип № %1").arg(Q(s.typeNumber)),
                               Q(s.certificate)};
    for (int c = 0; c < cells.size(); ++c) {
        Table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    bool expired = false;
    auto* valid = new QTableWidgetItem(ValidityText(s, FToday, expired));
    // The expired flag is also kept in the item's UserRole, so it can be read back from the table
    // without parsing the text.
    valid->setData(Qt::UserRole, expired);
    // An expired certificate gets coloured bold text and a tooltip saying that no verification can
    // start with this standard until it is renewed.
    if (expired) {
        valid->setForeground(QBrush(QColor(0xc6, 0x28, 0x28)));
        QFont bold = valid->font();
        bold.setBold(true);
        valid->setFont(bold);
        valid->setToolTip(QStringLiteral("Поверку с этим эталоном начать нельзя, пока свидетельство не продлено."));
    }
    Table->setItem(row, scValid, valid);
}

// The reverse of Read: the single number field is filled from the registration number or the type
// number according to the kind. From here on Update overwrites the journal entry with this id.
void TStandardsDialog::Choose(int row) {
    const auto& [id, s] = FEntries[static_cast<std::size_t>(row)];
    FChosen = id;
    ComboKind->setCurrentIndex(ComboKind->findData(static_cast<int>(s.kind)));
    EditType->setText(Q(s.type));
    EditSerial->setText(Q(s.serial));
    EditNumber->setText(Q(s.kind == Kind::Standard ? s.registration : s.typeNumber));
    EditCertificate->setText(Q(s.certificate));
    EditValidUntil->setText(Q(s.validUntil));
    ButtonUpdate->setEnabled(true);
}

// Only collects the fields; validation is left to Check. The member the number is not written to
// keeps its default value.
verify::ReferenceStandard TStandardsDialog::Read() const {
    verify::ReferenceStandard s;
    s.kind = static_cast<Kind>(ComboKind->currentData().toInt());
    s.type = Text(EditType);
    s.serial = Text(EditSerial);
    (s.kind == Kind::Standard ? s.registration : s.typeNumber) = Text(EditNumber);
    s.certificate = Text(EditCertificate);
    s.validUntil = Text(EditValidUntil);
    return s;
}

// verify::StandardProblems judges the standard, and MarkFields matches its problems to the five
// fields by these labels and marks them. The number field's label follows the kind, so it matches
// the text the library uses for that field. An empty result means the standard can be stored.
QString TStandardsDialog::Check(const verify::ReferenceStandard& s) {
    const QString marked = MarkFields({{EditType, QStringLiteral("Тип эталона")},
                                       {EditSerial, QStringLiteral("Заводской номер эталона")},
                                       {EditNumber, NumberLabel(s.kind)},
                                       {EditCertificate, QStringLiteral("Номер свидетельства о поверке эталона")},
                                       {EditValidUntil, QStringLiteral("Действует до")}},
                                      verify::StandardProblems(s));
    // A non-empty list of problems is returned under a heading saying that the standard was not
    // saved.
    return marked.isEmpty() ? QString() : QStringLiteral("Эталон не сохранён:\n%1").arg(marked);
}

QString TStandardsDialog::Add() {
    const verify::ReferenceStandard s = Read();
    // A refused form returns before the journal is touched.
    if (QString refused = Check(s); !refused.isEmpty()) {
        return refused;
    }
    // The standard goes to the journal as JSON; the result tests false on failure and then carries
    // the journal's message.
    const auto added = FJournal.AddStandard(verify::StandardToJson(s));
    if (!added) {
        return Q(added.error());
    }
    // After a successful write the table is rebuilt so that the new entry appears with its journal
    // id; any error from that rebuild becomes the result.
    return Reload();
}

QString TStandardsDialog::Update() {
    // Zero means no row has been chosen since the dialog opened.
    if (FChosen == 0) {
        return QStringLiteral("Выберите эталон в списке.");
    }
    const verify::ReferenceStandard s = Read();
    if (QString refused = Check(s); !refused.isEmpty()) {
        return refused;
    }
    // Overwrites the stored entry with id FChosen with the form as read; the table is reloaded
    // only on success.
    const journal::Status updated = FJournal.UpdateStandard(FChosen, verify::StandardToJson(s));
    if (!updated) {
        return Q(updated.error());
    }
    return Reload();
}

}  // namespace tavrel::app
