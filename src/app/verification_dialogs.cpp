/*
 * Dialogs used around a verification session, plus two helpers that rebuild session state from the
 * journal. TLimitsDialog edits one error limit per range of a plan on a copy of the store and
 * commits only when every row reads cleanly. TJournalDialog searches the journal, shows the
 * protocol of the chosen session, exports it as PDF and CSV or as a file for the Arshin service,
 * and can hand an unfinished session back to the caller to continue. It opens the journal
 * read-only for each search or load; writes go through SaveIssuedProtocol, SaveIssuedProtocolLater
 * and ExportToArshinFileLater, which are given the journal path.
 */
#include "app/verification_dialogs.h"

#include <set>

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/protocol_pdf.h"
#include "app/ui_support.h"
#include "verify/reference_standard.h"
#include "verify/session.h"

namespace tavrel::app {

namespace {

// Up to 10 significant digits with no trailing zeros, so a stored 0.05 comes back into the table
// as "0.05".
QString Number(double value) {
    return QString::number(value, 'g', 10);
}

// colRange2 is the "b, % of range" column. colNominal, colRange2 and colAbsolute are consecutive,
// so column - colNominal indexes the numbers array in AddRow.
enum TLimitColumn { colRange, colForm, colNominal, colRange2, colAbsolute, colPlan, colCount };

// Matches the order of kFormNames, so a combo index is also the form.
enum TLimitForm { lfNone, lfRelative, lfAbsolute };

const QStringList kFormNames = {QStringLiteral("не задан"), QStringLiteral("±(a % ном. + b % диап.)"),
                                QStringLiteral("± абсолютный")};

// The number columns a form reads; a number typed in another column would be dropped, so it is refused.
bool ColumnOfForm(int column, int form) {
    // Example: relative reads the a and b columns, absolute only its own column, and lfNone reads
    // none, so any number typed with it is refused.
    return form == lfRelative ? column == colNominal || column == colRange2
                              : form == lfAbsolute && column == colAbsolute;
}

// Whether the entered limit applies: the plan's own limit wins over it for the points that carry one.
QString PlanLimitText(const verify::OwnLimits& counts) {
    // Example: own 3 of 10 points gives a note naming 3 of 10; own equal to points says the
    // entered limit is not used at all.
    if (counts.own == 0) {
        return {};
    }
    if (counts.own == counts.points) {
        return QStringLiteral("план задаёт свой предел всем точкам: введённый здесь не применяется");
    }
    return QStringLiteral("план задаёт свой предел %1 из %2 точек, остальным — введённый здесь")
        .arg(counts.own)
        .arg(counts.points);
}

}  // namespace

// Parses the plan from the session header and replays each stored point into a fresh Sequence by
// its index. A point whose JSON does not give a record, or whose index falls outside the plan's
// points, is skipped without an error; only an unreadable plan fails, setting `error` and
// returning nullopt.
std::optional<verify::Sequence> SequenceOf(const journal::StoredSession& stored, QString& error) {
    verify::PlanResult plan = verify::ParsePlan(stored.header.planJson);
    if (!plan.plan) {
        error = QStringLiteral("План сеанса не прочитан: %1").arg(Q(plan.error));
        return std::nullopt;
    }
    verify::Sequence sequence(*plan.plan);
    for (const journal::PointEntry& entry : stored.points) {
        auto record = verify::RecordFromJson(entry.data);
        if (record && entry.index >= 0 && static_cast<std::size_t>(entry.index) < plan.plan->points.size()) {
            sequence.Restore(static_cast<std::size_t>(entry.index), *record);
        }
    }
    return sequence;
}

// Copies the header fields the protocol shows; the start time passes through ShownDateTime, all
// other fields are taken as stored.
verify::SessionInfo InfoOf(const journal::SessionHeader& header) {
    verify::SessionInfo info;
    info.serial = header.serial;
    info.production = header.production;
    info.firmware = header.firmware;
    info.operatorName = header.operatorName;
    info.calibratorType = header.calibratorType;
    info.calibratorSerial = header.calibratorSerial;
    info.temperature = header.temperature;
    info.humidity = header.humidity;
    info.dateTime = verify::ShownDateTime(header.startedAt);
    return info;
}

// ---- Limits ----

TLimitsDialog::TLimitsDialog(const verify::Plan& plan, const verify::LimitStore& limits, QWidget* parent)
    : QDialog(parent), FPlan(plan), FLimits(limits) {
    setObjectName(QStringLiteral("LimitsDialog"));
    setWindowTitle(QStringLiteral("Пределы допускаемой погрешности"));
    setFont(SansFont(12));
    resize(1000, 480);
    // The set collapses points sharing a range into one row and orders the keys; FKeys keeps that
    // order, and its index is the table row from here on.
    std::set<verify::RangeKey> keys;
    for (const verify::TestPoint& point : plan.points) {
        keys.insert(verify::KeyOf(point));
    }
    FKeys.assign(keys.begin(), keys.end());

    auto* root = new QVBoxLayout(this);
    auto* note = new QLabel(
        QStringLiteral("Программа не знает пределов прибора: введите их по документации для каждого диапазона "
                       "(число с точкой или запятой, без знака ± и единиц). Пока предел не задан, погрешность "
                       "показывается без заключения. Введённое запоминается."),
        this);
    note->setWordWrap(true);
    root->addWidget(note);
    Table = new QTableWidget(static_cast<int>(FKeys.size()), colCount, this);
    Table->setObjectName(QStringLiteral("TableLimits"));
    Table->setHorizontalHeaderLabels({QStringLiteral("Диапазон"), QStringLiteral("Вид предела"),
                                      QStringLiteral("a, % номинала"), QStringLiteral("b, % диапазона"),
                                      QStringLiteral("Абсолютный"), QStringLiteral("Предел в плане")});
    Table->verticalHeader()->hide();
    for (int row = 0; row < static_cast<int>(FKeys.size()); ++row) {
        // Find gives an empty optional for a range with no stored limit, which AddRow shows as «не
        // задан».
        AddRow(row, limits.Find(FKeys[static_cast<std::size_t>(row)]));
    }
    Table->resizeColumnsToContents();
    Table->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(Table, 1);
    LabelError = new QLabel(this);
    LabelError->setObjectName(QStringLiteral("LabelLimitsError"));
    LabelError->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    LabelError->setWordWrap(true);
    // Hidden until Remember finds a malformed row.
    LabelError->hide();
    root->addWidget(LabelError);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ButtonRemember = buttons->button(QDialogButtonBox::Ok);
    ButtonRemember->setText(QStringLiteral("Запомнить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // Accepting goes to Remember instead of accept, so the dialog stays open while any row cannot
    // be read.
    connect(buttons, &QDialogButtonBox::accepted, this, &TLimitsDialog::Remember);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

// The range name and the plan note are read-only; the form is a combo box placed as the cell
// widget, and each number column is filled only when the stored form reads it.
void TLimitsDialog::AddRow(int row, const std::optional<verify::Limit>& limit) {
    const verify::RangeKey& key = FKeys[static_cast<std::size_t>(row)];
    auto* name = new QTableWidgetItem(Q(verify::RangeKeyText(key)));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    Table->setItem(row, colRange, name);
    auto* form = new QComboBox(Table);
    form->addItems(kFormNames);
    // No stored limit shows lfNone; otherwise the stored form picks relative or absolute.
    const int shown = !limit ? lfNone : limit->form == verify::Limit::Form::Relative ? lfRelative : lfAbsolute;
    form->setCurrentIndex(shown);
    Table->setCellWidget(row, colForm, form);
    const double numbers[] = {limit ? limit->percentOfNominal : 0, limit ? limit->percentOfRange : 0,
                              limit ? limit->absolute : 0};
    // The numbers array is ordered like these columns, so column - colNominal picks the matching
    // value.
    for (const int column : {colNominal, colRange2, colAbsolute}) {
        Table->setItem(
            row, column,
            new QTableWidgetItem(ColumnOfForm(column, shown) ? Number(numbers[column - colNominal]) : QString()));
    }
    // The numbers of the form left behind go with it.
    connect(form, &QComboBox::currentIndexChanged, this, [this, row](int chosen) {
        // Choosing «не задан» clears all three columns; choosing a form clears only the columns it
        // does not read.
        for (const int column : {colNominal, colRange2, colAbsolute}) {
            if (!ColumnOfForm(column, chosen)) {
                Table->item(row, column)->setText({});
            }
        }
    });
    auto* own = new QTableWidgetItem(PlanLimitText(verify::OwnLimitsOf(FPlan, key)));
    own->setFlags(own->flags() & ~Qt::ItemIsEditable);
    Table->setItem(row, colPlan, own);
}

// FLimits is replaced only by a successful Remember, so after Cancel this is the store passed in.
verify::LimitStore TLimitsDialog::Result() const {
    return FLimits;
}

// Order matters: a number in a column the form does not read is refused first; «не задан» then
// reads as neither a limit nor an error; otherwise the typed text is parsed and the limit checked
// against the plan.
verify::LimitRead TLimitsDialog::ReadRow(int row) const {
    // The cast holds because AddRow puts a QComboBox into the form column of every row.
    const int form = static_cast<QComboBox*>(Table->cellWidget(row, colForm))->currentIndex();
    const auto text = [this, row](int column) {
        const QTableWidgetItem* item = Table->item(row, column);
        return item == nullptr ? std::string() : item->text().toStdString();
    };
    for (const int column : {colNominal, colRange2, colAbsolute}) {
        const QString typed = Q(text(column)).trimmed();
        if (!ColumnOfForm(column, form) && !typed.isEmpty()) {
            // The message names the column's header, the typed text and the chosen form, so the
            // user sees which number to erase.
            return {std::nullopt, QStringLiteral("в столбце «%1» введено «%2», а вид предела — «%3»: выберите вид "
                                                 "или сотрите число")
                                      .arg(Table->horizontalHeaderItem(column)->text(), typed, kFormNames[form])
                                      .toStdString()};
        }
    }
    // An empty read, with no limit and no error, makes ReadRows clear the stored limit for this
    // range.
    if (form == lfNone) {
        return {};
    }
    verify::LimitRead read =
        verify::ReadTypedLimit({form == lfRelative ? verify::Limit::Form::Relative : verify::Limit::Form::Absolute,
                                text(colNominal), text(colRange2), text(colAbsolute)});
    // A limit that parses can still be refused by LimitTooFine for this plan's range; it is then
    // dropped so the row counts as an error.
    if (read.limit) {
        read.error = verify::LimitTooFine(FPlan, FKeys[static_cast<std::size_t>(row)], *read.limit);
        if (!read.error.empty()) {
            read.limit.reset();
        }
    }
    return read;
}

// A non-empty error gives the row's text cells a light red background and the message as a
// tooltip; an empty one restores the default brush and clears the tooltip, so a corrected row
// loses its marks at the next Remember. The form and plan columns are not marked.
void TLimitsDialog::MarkRow(int row, const QString& error) {
    const QBrush background = error.isEmpty() ? QBrush() : QBrush(QColor(0xff, 0xeb, 0xee));
    for (const int column : {colRange, colNominal, colRange2, colAbsolute}) {
        Table->item(row, column)->setBackground(background);
        Table->item(row, column)->setToolTip(error);
    }
}

// Every row is read and marked even after an error, so all malformed rows are highlighted at once.
// Good rows are written into `store` even when others fail; Remember then throws that copy away.
QString TLimitsDialog::ReadRows(verify::LimitStore& store) {
    QStringList errors;
    for (int row = 0; row < static_cast<int>(FKeys.size()); ++row) {
        const verify::RangeKey& key = FKeys[static_cast<std::size_t>(row)];
        const verify::LimitRead read = ReadRow(row);
        MarkRow(row, Q(read.error));
        if (!read.error.empty()) {
            errors << QStringLiteral("%1: %2.").arg(Q(verify::RangeKeyText(key)), Q(read.error));
        } else if (read.limit) {
            store.Set(key, *read.limit);
        } else {
            store.Clear(key);
        }
    }
    if (!errors.isEmpty()) {
        // Each error line names the range before its message, under one heading.
        return QStringLiteral("Пределы не запомнены: исправьте выделенные строки.\n") + errors.join(QLatin1Char('\n'));
    }
    return {};
}

// Works on a copy of FLimits, so a failed attempt leaves the remembered limits as they were.
void TLimitsDialog::Remember() {
    verify::LimitStore store = FLimits;
    const QString error = ReadRows(store);
    LabelError->setText(error);
    LabelError->setVisible(!error.isEmpty());
    if (error.isEmpty()) {
        FLimits = std::move(store);
        accept();
    }
}

// ---- Journal ----

namespace {

// An empty date means no bound and is allowed; a non-empty one must parse as yyyy-MM-dd, so a day
// that does not exist is refused too. The first bad date found is the one named.
QString DateProblem(const QString& dateFrom, const QString& dateTo) {
    for (const QString& date : {dateFrom, dateTo}) {
        if (!date.trimmed().isEmpty() && !QDate::fromString(date.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid()) {
            return QStringLiteral("Дата «%1» не в виде ГГГГ-ММ-ДД.").arg(date);
        }
    }
    return {};
}

}  // namespace

// FillStandards runs before the initial search because Search reads the selected standard's data;
// the search at the end fills the table with no filter set.
TJournalDialog::TJournalDialog(const QString& journalPath, const QString& exportDirectory, QWidget* parent)
    : QDialog(parent), FJournalPath(journalPath), FExportDirectory(exportDirectory) {
    setObjectName(QStringLiteral("JournalDialog"));
    setWindowTitle(QStringLiteral("Журнал поверок"));
    setFont(SansFont(12));
    resize(960, 640);
    auto* root = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout();
    searchRow->addWidget(new QLabel(QStringLiteral("Зав. №:"), this));
    EditSerial = new QLineEdit(this);
    searchRow->addWidget(EditSerial);
    searchRow->addWidget(new QLabel(QStringLiteral("с"), this));
    EditFrom = new QLineEdit(this);
    EditFrom->setPlaceholderText(QStringLiteral("ГГГГ-ММ-ДД"));
    searchRow->addWidget(EditFrom);
    searchRow->addWidget(new QLabel(QStringLiteral("по"), this));
    EditTo = new QLineEdit(this);
    EditTo->setPlaceholderText(QStringLiteral("ГГГГ-ММ-ДД"));
    searchRow->addWidget(EditTo);
    searchRow->addWidget(new QLabel(QStringLiteral("Эталон:"), this));
    ComboStandard = new QComboBox(this);
    ComboStandard->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboStandard->setMinimumContentsLength(16);
    FillStandards();
    searchRow->addWidget(ComboStandard, 1);
    auto* find = new QPushButton(QStringLiteral("Найти"), this);
    searchRow->addWidget(find);
    root->addLayout(searchRow);
    auto* message = new QLabel(this);
    message->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    message->setWordWrap(true);
    root->addWidget(message);
    // Eight columns, matching the eight cells Search builds per session.
    Table = new QTableWidget(0, 8, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Зав. №"), QStringLiteral("Поверитель"), QStringLiteral("Начат"),
                                      QStringLiteral("Завершён"), QStringLiteral("Точек"), QStringLiteral("Заключение"),
                                      QStringLiteral("Протокол №"), QStringLiteral("Выгружен в «Аршин»")});
    MakeRowList(Table);
    root->addWidget(Table, 1);
    View = new QTextBrowser(this);
    root->addWidget(View, 2);
    auto* buttons = new QHBoxLayout();
    auto* exportButton = new QPushButton(QStringLiteral("Экспорт протокола (PDF и CSV)…"), this);
    ButtonContinue = new QPushButton(QStringLiteral("Продолжить сеанс"), this);
    ButtonContinue->setObjectName(QStringLiteral("ButtonContinue"));
    ButtonContinue->setEnabled(false);
    ButtonArshin = new QPushButton(QStringLiteral("Выгрузить в «Аршин»…"), this);
    ButtonArshin->setObjectName(QStringLiteral("ButtonArshin"));
    ButtonArshin->setToolTip(
        QStringLiteral("Файл результатов поверки для ФГИС «Аршин»: завершённые сеансы за даты "
                       "поиска, ещё не выгруженные, или открытый сеанс"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(exportButton);
    buttons->addWidget(ButtonContinue);
    buttons->addWidget(ButtonArshin);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    // Whatever Search returns replaces the message, so an empty result clears an earlier error.
    const auto search = [this, message] {
        message->setText(Search(EditSerial->text(), EditFrom->text(), EditTo->text()));
    };
    connect(find, &QPushButton::clicked, this, search);
    connect(EditSerial, &QLineEdit::returnPressed, this, search);
    // Every cell carries the session id in UserRole, so column 0 of the selected row gives the id
    // to load.
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this, message] {
        const QList<QTableWidgetItem*> items = Table->selectedItems();
        if (!items.isEmpty()) {
            message->setText(Open(Table->item(items.front()->row(), 0)->data(Qt::UserRole).toLongLong()));
        }
    });
    connect(exportButton, &QPushButton::clicked, this, &TJournalDialog::ExportAs);
    connect(ButtonArshin, &QPushButton::clicked, this, &TJournalDialog::ExportToArshinAs);
    // The button is enabled only when FOpenedUnfinished has a value, so FContinue is set to a
    // session id whenever it is pressed.
    connect(ButtonContinue, &QPushButton::clicked, this, [this] {
        FContinue = FOpenedUnfinished;
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    search();
}

// Dates are checked before the journal is opened, so a malformed date never reaches the query. The
// serial is matched as a prefix, and the standard is the combo's id, 0 for «любой».
QString TJournalDialog::Search(const QString& serial, const QString& dateFrom, const QString& dateTo) {
    if (const QString error = DateProblem(dateFrom, dateTo); !error.isEmpty()) {
        return error;
    }
    auto opened = journal::Journal::Open(FJournalPath.toStdString(), journal::Journal::Mode::ReadOnly);
    if (!opened) {
        return Q(opened.error());
    }
    journal::SearchQuery query;
    query.serialPrefix = serial.trimmed().toStdString();
    query.dateFrom = dateFrom.trimmed().toStdString();
    query.dateTo = dateTo.trimmed().toStdString();
    query.standard = ComboStandard->currentData().toLongLong();
    auto found = opened.value()->Search(query);
    if (!found) {
        return Q(found.error());
    }
    // The row count is set first so each setItem lands in an existing row; a search with no
    // matches empties the table.
    Table->setRowCount(static_cast<int>(found.value().size()));
    int row = 0;
    for (const journal::SessionSummary& s : found.value()) {
        const QStringList cells = {Q(s.serial),
                                   Q(s.operatorName),
                                   Q(s.startedAt),
                                   s.finishedAt.empty() ? QStringLiteral("не завершён") : Q(s.finishedAt),
                                   QString::number(s.points),
                                   Q(s.verdict),
                                   Q(s.protocolNumber),
                                   Q(s.exportedAt)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(Qt::UserRole, static_cast<qlonglong>(s.id));
            Table->setItem(row, c, item);
        }
        ++row;
    }
    Table->resizeColumnsToContents();
    return found.value().empty() ? QStringLiteral("Ничего не найдено.") : QString();
}

// «любой», with id 0, always comes first. An entry whose JSON does not give a standard is still
// listed by its id so it can be searched for, but only a parsed one gets the full text as its
// tooltip.
void TJournalDialog::FillStandards() {
    ComboStandard->addItem(QStringLiteral("любой"), qlonglong{0});
    // A journal that cannot be read leaves only «любой»: the search then says why.
    auto opened = journal::Journal::Open(FJournalPath.toStdString(), journal::Journal::Mode::ReadOnly);
    if (!opened) {
        return;
    }
    auto standards = opened.value()->Standards();
    if (!standards) {
        return;
    }
    for (const journal::StandardEntry& entry : standards.value()) {
        const auto standard = verify::StandardFromJson(entry.data, nullptr);
        const QString text = standard ? QStringLiteral("%1, зав. № %2").arg(Q(standard->type), Q(standard->serial))
                                      : QStringLiteral("эталон № %1").arg(entry.id);
        ComboStandard->addItem(text, static_cast<qlonglong>(entry.id));
        if (standard) {
            ComboStandard->setItemData(ComboStandard->count() - 1, Q(verify::StandardText(*standard)), Qt::ToolTipRole);
        }
    }
}

// Loads the session, builds its lab document and shows the protocol. On any failure the earlier
// opened session, its id and the Continue state are kept unchanged and only the error is returned.
QString TJournalDialog::Open(std::int64_t session) {
    auto opened = journal::Journal::Open(FJournalPath.toStdString(), journal::Journal::Mode::ReadOnly);
    if (!opened) {
        return Q(opened.error());
    }
    auto stored = opened.value()->Load(session);
    if (!stored) {
        return Q(stored.error());
    }
    QString error;
    auto document = LabDocumentOf(stored.value(), error);
    if (!document) {
        return error;
    }
    FOpened = std::move(document->protocol);
    FOpenedId = session;
    // An unfinished session keeps its id here so that Continue can hand it back; a finished one
    // clears it and disables the button.
    FOpenedUnfinished = stored.value().finished() ? std::nullopt : std::optional(session);
    ButtonContinue->setEnabled(FOpenedUnfinished.has_value());
    View->setHtml(ProtocolHtml(*FOpened));
    return {};
}

// Synchronous export of the opened session to `pdfPath`; an export error takes precedence over an
// error from reopening.
QString TJournalDialog::Export(const QString& pdfPath) {
    if (!FOpenedId) {
        return QStringLiteral("Выберите сеанс в списке.");
    }
    const QString error = SaveIssuedProtocol(FJournalPath, *FOpenedId, pdfPath).ErrorText();
    // The view shows the number issued.
    const QString reopened = Open(*FOpenedId);
    return error.isEmpty() ? reopened : error;
}

// Unlike Export this saves in the background; the session id is captured when the save starts, so
// the callback reopens the exported session even if another row was chosen since.
void TJournalDialog::ExportAs() {
    if (!FOpenedId) {
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт протокола"),
                                                      QDir(FExportDirectory).filePath(QStringLiteral("Протокол.pdf")),
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) {
        SaveIssuedProtocolLater(this, FJournalPath, *FOpenedId, path,
                                [this, id = *FOpenedId](const IssuedProtocol& saved) {
                                    if (const QString error = saved.ErrorText(); !error.isEmpty()) {
                                        ShowMessage(this, error, true);
                                    }
                                    Open(id);
                                });
    }
}

// With onlyOpened and a session opened, the request names that session alone; otherwise its
// session list stays empty and the search dates decide. The export time is local time, to the
// second.
ArshinRequest TJournalDialog::ArshinRequestOf(bool onlyOpened, bool embed) const {
    ArshinRequest request;
    if (onlyOpened && FOpenedId) {
        request.sessions = {*FOpenedId};
    }
    request.dateFrom = EditFrom->text().trimmed().toStdString();
    request.dateTo = EditTo->text().trimmed().toStdString();
    request.embedProtocols = embed;
    request.exportedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    return request;
}

// The dates are checked first, then the user picks between the date range and the opened session,
// then a file. The button stays disabled until the background export reports back, and the search
// is rerun afterwards so the export column shows the new times.
void TJournalDialog::ExportToArshinAs() {
    if (const QString error = DateProblem(EditFrom->text(), EditTo->text()); !error.isEmpty()) {
        ShowMessage(this, error, true);
        return;
    }
    QDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Выгрузка в ФГИС «Аршин»"));
    auto* layout = new QVBoxLayout(&ask);
    // The fallback words appear only in the checkbox text; the request carries the empty fields as
    // they are.
    const QString from = EditFrom->text().trimmed().isEmpty() ? QStringLiteral("начала журнала") : EditFrom->text();
    const QString to = EditTo->text().trimmed().isEmpty() ? QStringLiteral("сегодня") : EditTo->text();
    auto* range =
        new QCheckBox(QStringLiteral("Все завершённые сеансы с %1 по %2, ещё не выгруженные").arg(from, to), &ask);
    // With no session opened the range box is checked and cannot be unchecked, since there is no
    // single session to export.
    range->setChecked(!FOpenedId);
    range->setEnabled(FOpenedId.has_value());
    auto* embed = new QCheckBox(QStringLiteral("Вложить протоколы"), &ask);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    layout->addWidget(new QLabel(QStringLiteral("Даты берутся из полей поиска. Без первой отметки выгружается "
                                                "только открытый сеанс."),
                                 &ask));
    layout->addWidget(range);
    layout->addWidget(embed);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    if (ask.exec() != QDialog::Accepted) {
        return;
    }
    // An unchecked range box means only the opened session is exported.
    ArshinRequest request = ArshinRequestOf(!range->isChecked(), embed->isChecked());
    request.path = QFileDialog::getSaveFileName(this, QStringLiteral("Выгрузка в ФГИС «Аршин»"),
                                                QDir(FExportDirectory).filePath(QStringLiteral("Аршин.xml")),
                                                QStringLiteral("XML (*.xml)"));
    if (request.path.isEmpty()) {
        return;
    }
    ButtonArshin->setEnabled(false);
    ExportToArshinFileLater(this, FJournalPath, std::move(request), [this](const ArshinOutcome& outcome) {
        ButtonArshin->setEnabled(true);
        ShowMessage(this,
                    outcome.error.isEmpty()
                        ? QStringLiteral("Выгружено сеансов: %1.").arg(static_cast<qulonglong>(outcome.exported.size()))
                        : outcome.error,
                    !outcome.error.isEmpty());
        // The search's own message is not shown here; only the table is refreshed.
        Search(EditSerial->text(), EditFrom->text(), EditTo->text());
    });
}

}  // namespace tavrel::app
