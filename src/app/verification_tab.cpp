/*
 * Runs a step-by-step verification of a Таврель instrument against a plan of test points. The
 * constructor builds the form, opens the SQLite journal (or falls back to a session kept only in
 * memory), loads the remembered limits and the built-in plan, and in that order, because each step
 * uses what the previous one made: ShowMessage needs LabelMessage, BuildAutoPanel needs FSession.
 * The hosting window pushes readings in through DeviceMeasure, DeviceIdentity, LineClosed and
 * DeviceReadingsOutdated, and gets commands back through FHooks. Every button hands its action to
 * FSession or to the automatic panel that shares it, and ShowPoint, FillTable and UpdateButtons
 * then redraw from the session's state. Plan reading, protocol saving and the «Аршин» export run
 * off the main thread, fenced by the FPlanLoading and FSaving flags.
 */
#include "app/verification_tab.h"

#include <algorithm>
#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>

#include "app/auto_panel.h"
#include "app/elided_label.h"
#include "app/fit_picture.h"
#include "app/journal_record_store.h"
#include "app/lab_export.h"
#include "app/lab_form.h"
#include "app/lab_settings_dialog.h"
#include "app/limits_file.h"
#include "app/protocol_pdf.h"
#include "app/session_record_dialog.h"
#include "app/standards_dialog.h"
#include "app/trend_chart.h"
#include "app/ui_support.h"
#include "app/verification_dialogs.h"
#include "protocol/instrument_facts.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"
#include "verify/arithmetic.h"
#include "verify/lab_protocol.h"

namespace tavrel::app {

namespace {

using protocol::TChannelProperties;
using protocol::TTavrelCommand;

// Name of the SQLite journal inside the data directory; JournalPath joins the two.
const char* const kJournalFile = "journal.sqlite";
// Name of the limits file inside the data directory, read by LoadLimits and written by SaveLimits
// after every change of limits.
const char* const kLimitsFile = "limits.json";
// Full size of the wiring picture; TFitPicture also gets this size scaled by 0.6.
const QSize kPictureSize(260, 150);
// Rows of the points table seen at the smallest window: the engineer works through them.
constexpr int kRowsAlwaysShown = 8;
// ReadingOf multiplies the device's date-time value by this, so that value is counted in days and
// the reading's clock is in seconds.
constexpr double kSecondsPerDay = 86400;
// Shown as ButtonChange's tooltip and as ConfirmInstrumentChange's error whenever
// ModeChangeAllowed said no, because then no mode or range command is sent.
const char* const kRecordingText =
    "Прибор ведёт запись в память: режим и диапазоны не переключаются, пока запись идёт (главное окно их тоже не "
    "меняет). Остановите запись или дождитесь её конца.";

// "1 точка", "3 точки", "11 точек": a number of points in Russian plural forms.
QString PointsText(long long points) {
    // The last two digits are tested first so that 11–14 take «точек»: 11 gives «11 точек», 21
    // gives «21 точка», 22 gives «22 точки», 112 gives «112 точек», and 0 gives «0 точек».
    const long long lastTwo = points % 100;
    const long long last = points % 10;
    const char* word = (lastTwo >= 11 && lastTwo <= 14) ? "точек"
                       : last == 1                      ? "точка"
                       : (last >= 2 && last <= 4)       ? "точки"
                                                        : "точек";
    return QStringLiteral("%1 %2").arg(points).arg(QString::fromUtf8(word));
}

// The plan name followed by its point count in brackets, e.g. a plan of 12 points gets "(12
// точек)" after its name; LabelPlan shows it.
QString PlanText(const QString& name, std::size_t points) {
    return QStringLiteral("%1 (%2)").arg(name, PointsText(static_cast<long long>(points)));
}

// Local time as text; it serves as the session's clock in the journal and as the «Аршин» export
// time.
QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An optional number the engineer typed, with either decimal separator; false when it is not a number.
bool ParseOptional(const QString& text, std::optional<double>& value) {
    // A blank field is a valid "not given" and clears the value. A comma is read as a decimal
    // point, so "12,5" gives 12.5. On a failed parse the value is left untouched and false is
    // returned.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        value.reset();
        return true;
    }
    bool ok = false;
    const double parsed = QString(trimmed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (ok) {
        value = parsed;
    }
    return ok;
}

// Picture name for the point's layout: the registrator layout has one picture per channel, so
// channel 2 gives "reg2". A layout value outside the three cases gives an empty name.
QString PictureOf(const verify::TestPoint& point) {
    switch (point.layout) {
        case verify::Layout::Registrator:
            return QStringLiteral("reg%1").arg(point.channel);
        case verify::Layout::IppVoltage:
            return QStringLiteral("ipp_volt");
        case verify::Layout::IppCurrent:
            return QStringLiteral("ipp_ampere");
    }
    return {};
}

// Range code of the channel command for a range as the device model reports it. The IPP current layout's range
// (stored as 255) goes out with the top code, as the tab always sent it.
std::uint8_t RangeCode(double range) {
    namespace instrument = protocol::instrument;
    // RangeOfVolts returns a pointer; when no range of the model matches, the code that switches
    // the channel off is sent instead.
    if (const auto* fact = instrument::RangeOfVolts(range == instrument::kCurrentRangeStored ? 100 : range)) {
        return fact->code;
    }
    return instrument::kRangeOffCode;
}

// A right-aligned caption that sits beside its field in the session grid.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Pass and Fail each get their own colours. None, and any value outside the three cases, fall
// through to the neutral style that ClearResult also uses.
QString VerdictStyle(verify::Verdict verdict) {
    switch (verdict) {
        case verify::Verdict::Pass:
            return QStringLiteral("color: white; background: #2e7d32; padding: 2px 10px;");
        case verify::Verdict::Fail:
            return QStringLiteral("color: white; background: #c62828; padding: 2px 10px;");
        case verify::Verdict::None:
            break;
    }
    return QStringLiteral("color: #555555; padding: 2px 10px;");
}

}  // namespace

// The construction order is needed: the layout comes before OpenJournalFile, which writes to
// LabelMessage and ButtonContinue, and the journal comes before BuildAutoPanel and SetLimits,
// because FSession exists only after OpenJournalFile.
TVerificationTab::TVerificationTab(const QString& dataDirectory, QWidget* parent)
    : QWidget(parent), FDataDirectory(dataDirectory) {
    setObjectName(QStringLiteral("TabSheetVerification"));
    // File dialogs start in the user's documents folder, or in the home folder when the platform
    // reports none; ChooseFile later moves the start to the last folder used.
    FDialogFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (FDialogFolder.isEmpty()) {
        FDialogFolder = QDir::homePath();
    }
    // The default question box returns true only when «Да» is clicked; «Нет», Escape or closing
    // the box all return false. SetAsk can replace it.
    FAsk = [this](const QString& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), question, QMessageBox::NoButton, this);
        const QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole));
        box.exec();
        return box.clickedButton() == yes;
    };
    // Reading times are seconds counted from here, so the trend chart's time axis starts when the
    // tab is built.
    FClock.start();
    BuildLayout();
    // The data directory must exist before the journal and the limits file are opened inside it.
    QDir().mkpath(FDataDirectory);
    OpenJournalFile();
    BuildAutoPanel();
    // Limits go into the session only after OpenJournalFile has made FSession; an unreadable file
    // is reported there and yields whatever limits LoadLimitsFile returned.
    FSession->SetLimits(LoadLimits());
    UseBuiltInTemplate();
    ShowPoint();
}

// The automatic run goes first: its worker's last standby must not outlive the session it reports to.
TVerificationTab::~TVerificationTab() {
    // The destructor body runs before the members are destroyed, and Qt deletes child widgets only
    // later, in ~QWidget. Deleting the panel here therefore makes it go while FSession still
    // exists.
    delete PanelAuto;
}

void TVerificationTab::SetHooks(THooks hooks) {
    FHooks = std::move(hooks);
}

void TVerificationTab::SetAsk(TAsk ask) {
    FAsk = std::move(ask);
}

void TVerificationTab::BuildLayout() {
    setFont(SansFont(12));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 4, 6, 4);
    root->setSpacing(4);

    // The session: who, with what, under which conditions, after which plan.
    auto* session = new QGroupBox(QStringLiteral("Сеанс поверки"), this);
    auto* grid = new QGridLayout(session);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setVerticalSpacing(3);
    LabelIdentity = new QLabel(QStringLiteral("Прибор: не подключён"), session);
    LabelIdentity->setObjectName(QStringLiteral("LabelIdentity"));
    QFont bold = SansFont(12);
    bold.setBold(true);
    LabelIdentity->setFont(bold);
    grid->addWidget(LabelIdentity, 0, 0, 1, 4);
    // Each header field gets an object name and a placeholder hint; LockSessionFields later
    // toggles all six between editable and read-only together.
    const auto edit = [session](const char* name, const QString& hint) {
        auto* e = new QLineEdit(session);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(hint);
        return e;
    };
    EditOperator = edit("EditOperator", QStringLiteral("фамилия, инициалы"));
    EditCalibratorType = edit("EditCalibratorType", QStringLiteral("тип"));
    EditCalibratorSerial = edit("EditCalibratorSerial", QStringLiteral("зав. №"));
    EditTemperature = edit("EditTemperature", QStringLiteral("°C"));
    EditPressure = edit("EditPressure", QStringLiteral("кПа"));
    EditHumidity = edit("EditHumidity", QStringLiteral("%"));
    grid->addWidget(Caption(QStringLiteral("Поверитель:"), session), 1, 0);
    grid->addWidget(EditOperator, 1, 1);
    grid->addWidget(Caption(QStringLiteral("Калибратор:"), session), 1, 2);
    auto* calibrator = new QHBoxLayout();
    calibrator->addWidget(EditCalibratorType, 2);
    calibrator->addWidget(EditCalibratorSerial, 1);
    grid->addLayout(calibrator, 1, 3);
    grid->addWidget(Caption(QStringLiteral("Температура:"), session), 2, 0);
    auto* conditions = new QHBoxLayout();
    // The three condition fields share one grid cell, so each gets a minimum width to stay
    // readable.
    for (QLineEdit* condition : {EditTemperature, EditPressure, EditHumidity}) {
        condition->setMinimumWidth(56);
    }
    conditions->addWidget(EditTemperature);
    conditions->addWidget(new QLabel(QStringLiteral("Давление:"), session));
    conditions->addWidget(EditPressure);
    conditions->addWidget(new QLabel(QStringLiteral("Влажность:"), session));
    conditions->addWidget(EditHumidity);
    grid->addLayout(conditions, 2, 1);
    grid->addWidget(Caption(QStringLiteral("План:"), session), 2, 2);
    auto* planRow = new QHBoxLayout();
    LabelPlan = new TElidedLabel(1, session);  // a long plan name ends in «…», whole in the tooltip
    LabelPlan->setObjectName(QStringLiteral("LabelPlan"));
    planRow->addWidget(LabelPlan, 1);
    ButtonTemplate = new QPushButton(QStringLiteral("Шаблон"), session);
    ButtonTemplate->setObjectName(QStringLiteral("ButtonTemplate"));
    ButtonFile = new QPushButton(QStringLiteral("Файл…"), session);
    ButtonFile->setObjectName(QStringLiteral("ButtonFile"));
    ButtonLimits = new QPushButton(QStringLiteral("Пределы…"), session);
    ButtonLimits->setObjectName(QStringLiteral("ButtonLimits"));
    planRow->addWidget(ButtonTemplate);
    planRow->addWidget(ButtonFile);
    planRow->addWidget(ButtonLimits);
    grid->addLayout(planRow, 2, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    auto* sessionButtons = new QHBoxLayout();
    ButtonStart = new QPushButton(QStringLiteral("Начать поверку"), session);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    // Hidden until OpenJournalFile finds an unfinished session; its "Session" property then
    // carries that session's journal id, which the click handler reads.
    ButtonContinue = new QPushButton(session);
    ButtonContinue->setObjectName(QStringLiteral("ButtonContinue"));
    ButtonContinue->hide();
    ButtonCorrect = new QPushButton(QStringLiteral("Исправить шапку"), session);
    ButtonCorrect->setObjectName(QStringLiteral("ButtonCorrect"));
    ButtonCorrect->setToolTip(
        QStringLiteral("Шапка протокола принадлежит сеансу; исправление записывается в журнал отдельно."));
    auto* buttonJournal = new QPushButton(QStringLiteral("Журнал…"), session);
    buttonJournal->setObjectName(QStringLiteral("ButtonJournal"));
    sessionButtons->addWidget(ButtonStart);
    sessionButtons->addWidget(ButtonContinue);
    sessionButtons->addWidget(ButtonCorrect);
    sessionButtons->addStretch(1);
    ButtonLab = new QPushButton(QStringLiteral("Лаборатория…"), session);
    ButtonLab->setObjectName(QStringLiteral("ButtonLab"));
    ButtonStandards = new QPushButton(QStringLiteral("Эталоны…"), session);
    ButtonStandards->setObjectName(QStringLiteral("ButtonStandards"));
    ButtonRecord = new QPushButton(QStringLiteral("Данные поверки…"), session);
    ButtonRecord->setObjectName(QStringLiteral("ButtonRecord"));
    ButtonRecord->setToolTip(QStringLiteral("Вид поверки, владелец, дата, эталоны, этапы и заключение этой поверки."));
    grid->addLayout(sessionButtons, 0, 3);
    // The lab's record of the session: what it holds so far, and where it is entered.
    auto* labRow = new QHBoxLayout();
    LabelRecord = new QLabel(session);
    LabelRecord->setObjectName(QStringLiteral("LabelRecord"));
    // With an ignored horizontal size hint, a long record summary is cut off instead of widening
    // the session box.
    LabelRecord->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labRow->addWidget(LabelRecord, 1);
    labRow->addWidget(ButtonRecord);
    labRow->addWidget(ButtonLab);
    labRow->addWidget(ButtonStandards);
    labRow->addWidget(buttonJournal);
    grid->addLayout(labRow, 3, 0, 1, 4);
    root->addWidget(session);

    // Two lines at most: a long notice must not take the table's room; all of it is in the tooltip.
    LabelMessage = new TElidedLabel(2, this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    // ShowMessage shows the label for non-empty text and hides it again for empty text.
    LabelMessage->hide();
    root->addWidget(LabelMessage);

    // The current point: what to set, how to wire it, what the instrument reads, the trend.
    auto* pointRow = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    LabelInstruction = new QLabel(this);
    LabelInstruction->setObjectName(QStringLiteral("LabelInstruction"));
    QFont big = SansFont(22);
    big.setBold(true);
    LabelInstruction->setFont(big);
    LabelInstruction->setWordWrap(true);
    LabelInstruction->setMinimumHeight(64);
    left->addWidget(LabelInstruction);
    auto* pictureAndLive = new QHBoxLayout();
    ImageWiring = new TFitPicture(kPictureSize, kPictureSize * 0.6, this);
    ImageWiring->setObjectName(QStringLiteral("ImageWiring"));
    pictureAndLive->addWidget(ImageWiring);
    auto* liveColumn = new QVBoxLayout();
    LabelLive = new QLabel(QStringLiteral("—"), this);
    LabelLive->setObjectName(QStringLiteral("LabelLive"));
    LabelLive->setFont(MonoFont(34));
    LabelLive->setAlignment(Qt::AlignCenter);
    liveColumn->addWidget(LabelLive, 1);
    // The verdict of the result shown, under the live value: no row of its own to take from the table.
    LabelVerdict = new QLabel(this);
    LabelVerdict->setObjectName(QStringLiteral("LabelVerdict"));
    QFont verdictFont = SansFont(20);
    verdictFont.setBold(true);
    LabelVerdict->setFont(verdictFont);
    liveColumn->addWidget(LabelVerdict, 0, Qt::AlignHCenter);
    LabelMismatch = new QLabel(this);
    LabelMismatch->setObjectName(QStringLiteral("LabelMismatch"));
    LabelMismatch->setWordWrap(true);
    LabelMismatch->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    liveColumn->addWidget(LabelMismatch);
    ButtonChange = new QPushButton(this);
    ButtonChange->setObjectName(QStringLiteral("ButtonChange"));
    ButtonChange->hide();
    liveColumn->addWidget(ButtonChange);
    pictureAndLive->addLayout(liveColumn, 1);
    left->addLayout(pictureAndLive);
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    left->addWidget(LabelState);
    pointRow->addLayout(left, 5);
    // The trend, and under it the last result and the way through the plan: the chart gives them its height.
    auto* right = new QVBoxLayout();
    Chart = new TTrendChart(this);
    Chart->setMinimumWidth(360);
    right->addWidget(Chart, 1);
    LabelResult = new QLabel(this);
    LabelResult->setObjectName(QStringLiteral("LabelResult"));
    LabelResult->setWordWrap(true);
    right->addWidget(LabelResult);
    LabelOverall = new QLabel(this);
    LabelOverall->setObjectName(QStringLiteral("LabelOverall"));
    LabelOverall->setFont(bold);
    LabelOverall->setWordWrap(true);
    right->addWidget(LabelOverall);
    pointRow->addLayout(right, 4);
    // The point above and the table below share a splitter: the table keeps its rows, the point gives up the
    // picture's height on a small window, and the engineer can move the border either way.
    auto* work = new QSplitter(Qt::Vertical, this);
    work->setObjectName(QStringLiteral("SplitterPoint"));
    // Neither part of the splitter can be dragged down to nothing, so the point and the table both
    // stay visible.
    work->setChildrenCollapsible(false);
    auto* point = new QWidget(work);
    auto* pointColumn = new QVBoxLayout(point);
    pointColumn->setContentsMargins(0, 0, 0, 0);
    pointColumn->setSpacing(4);
    pointColumn->addLayout(pointRow);

    auto* buttons = new QHBoxLayout();
    const auto button = [this, buttons](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    ButtonMeasure = button(QStringLiteral("Измерить"), "ButtonMeasure");
    QFont measureFont = SansFont(14);
    measureFont.setBold(true);
    ButtonMeasure->setFont(measureFont);
    ButtonBack = button(QStringLiteral("◀ Назад"), "ButtonBack");
    ButtonNext = button(QStringLiteral("Далее ▶"), "ButtonNext");
    ButtonRepeat = button(QStringLiteral("Повторить"), "ButtonRepeat");
    EditSkipReason = new QLineEdit(this);
    EditSkipReason->setObjectName(QStringLiteral("EditSkipReason"));
    EditSkipReason->setPlaceholderText(QStringLiteral("причина пропуска"));
    EditSkipReason->setMinimumWidth(220);
    buttons->addWidget(EditSkipReason, 1);
    ButtonSkip = button(QStringLiteral("Пропустить"), "ButtonSkip");
    buttons->addStretch(1);
    ButtonSave = button(QStringLiteral("Сохранить протокол"), "ButtonSave");
    ButtonArshin = button(QStringLiteral("Выгрузить в «Аршин»…"), "ButtonArshin");
    ButtonArshin->setToolTip(QStringLiteral("Результат завершённого сеанса — в файл для ФГИС «Аршин»"));
    pointColumn->addLayout(buttons);

    TablePoints = new QTableWidget(this);
    TablePoints->setObjectName(QStringLiteral("TablePoints"));
    TablePoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TablePoints->setSelectionMode(QAbstractItemView::NoSelection);
    TablePoints->verticalHeader()->hide();
    TablePoints->horizontalHeader()->setStretchLastSection(true);
    TablePoints->setFont(SansFont(11));
    // Row height is the table font's line height plus 8 pixels of padding, and the minimum height
    // below is derived from it.
    const int rowHeight = QFontMetrics(TablePoints->font()).height() + 8;
    TablePoints->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The header is no taller than a row; before a session it has no sections to measure.
    TablePoints->setMinimumHeight((kRowsAlwaysShown + 1) * rowHeight + 2 * TablePoints->frameWidth());
    work->addWidget(point);
    work->addWidget(TablePoints);
    // Extra height goes to the table only; the point panel keeps its preferred height.
    work->setStretchFactor(0, 0);
    work->setStretchFactor(1, 1);
    root->addWidget(work, 1);

    connect(ButtonTemplate, &QPushButton::clicked, this, &TVerificationTab::UseBuiltInTemplate);
    connect(ButtonFile, &QPushButton::clicked, this, &TVerificationTab::ChoosePlanFile);
    connect(ButtonLimits, &QPushButton::clicked, this, &TVerificationTab::EditLimits);
    connect(buttonJournal, &QPushButton::clicked, this, &TVerificationTab::OpenJournalWindow);
    connect(ButtonLab, &QPushButton::clicked, this, &TVerificationTab::OpenLabSettings);
    connect(ButtonStandards, &QPushButton::clicked, this, &TVerificationTab::OpenStandards);
    connect(ButtonRecord, &QPushButton::clicked, this, &TVerificationTab::OpenSessionRecord);
    connect(ButtonStart, &QPushButton::clicked, this, [this] { StartSession(); });
    connect(ButtonContinue, &QPushButton::clicked, this,
            [this] { ContinueSession(ButtonContinue->property("Session").toLongLong()); });
    connect(ButtonCorrect, &QPushButton::clicked, this, &TVerificationTab::CorrectHeader);
    connect(ButtonMeasure, &QPushButton::clicked, this, &TVerificationTab::Measure);
    connect(ButtonBack, &QPushButton::clicked, this, &TVerificationTab::Back);
    connect(ButtonNext, &QPushButton::clicked, this, &TVerificationTab::Next);
    connect(ButtonRepeat, &QPushButton::clicked, this, &TVerificationTab::Repeat);
    // The reason is read at the moment of the click; Skip clears the field only when the point
    // really was skipped.
    connect(ButtonSkip, &QPushButton::clicked, this, [this] { Skip(EditSkipReason->text()); });
    // ButtonSkip is enabled only while the reason has non-blank text, so each keystroke
    // re-evaluates the buttons.
    connect(EditSkipReason, &QLineEdit::textChanged, this, &TVerificationTab::UpdateButtons);
    connect(ButtonChange, &QPushButton::clicked, this, &TVerificationTab::ConfirmInstrumentChange);
    connect(ButtonSave, &QPushButton::clicked, this, &TVerificationTab::SaveProtocolAs);
    connect(ButtonArshin, &QPushButton::clicked, this, &TVerificationTab::ExportToArshinAs);
}

// Inserted at index 1 of the root layout, between the session box and the message label. It takes
// the session by reference, so it must be built after OpenJournalFile has made FSession.
void TVerificationTab::BuildAutoPanel() {
    PanelAuto = new TAutoPanel(*FSession, this);
    qobject_cast<QVBoxLayout*>(layout())->insertWidget(1, PanelAuto);
    TAutoPanel::THooks hooks;
    // The lambda reads FAsk when it is called, so a question function set later through SetAsk
    // reaches the panel as well.
    hooks.Ask = [this](const QString& question) { return FAsk(question); };
    hooks.Begin = [this](const calibrator::TIdentity& identity) { return BeginAutomatic(identity); };
    hooks.SwitchInstrument = [this] { ConfirmInstrumentChange(); };
    // The panel's request for a fresh reading goes to the host window only when it set that hook;
    // otherwise the request is dropped.
    hooks.ReadNow = [this] {
        if (FHooks.RequestReading) {
            FHooks.RequestReading();
        }
    };
    // While a session runs, the panel works on that session's plan, not on whichever plan is
    // chosen for the next session.
    hooks.Plan = [this] { return FSession->running() ? FSession->sequence()->plan() : FPlan; };
    hooks.Changed = [this] { UpdateButtons(); };
    PanelAuto->SetHooks(std::move(hooks));
}

// The calibrator a session expects: the serial numbers of its chosen standards, or, for a running session
// without any, the calibrator its header names.
std::vector<std::string> TVerificationTab::ExpectedCalibrators() const {
    const bool running = FSession->running();
    std::vector<std::string> serials;
    // A running session lists the standards recorded in it; before a session, the draft's
    // standards chosen in «Данные поверки…» are used.
    for (const verify::SessionStandard& used : running ? FSession->standards() : FDraft.standards) {
        serials.push_back(used.standard.serial);
    }
    if (serials.empty() && running && !FSession->info().calibratorSerial.empty()) {
        serials.push_back(FSession->info().calibratorSerial);
    }
    return serials;
}

// Called by the automatic panel once it knows the calibrator. A non-empty mismatch question must
// be answered «Да» to go on. With no session running, the calibrator fields are filled and the
// result of StartSession decides; with the same serial already in the header, nothing changes.
bool TVerificationTab::BeginAutomatic(const calibrator::TIdentity& identity) {
    const std::string question = automatic::StandardMismatch(identity, ExpectedCalibrators());
    if (!question.empty() && !FAsk(Q(question))) {
        return false;
    }
    // Manufacturer, model and firmware joined into the calibrator type, e.g. "M X, ПО 1.0" for
    // manufacturer M, model X and firmware 1.0.
    const QString type = Q(identity.Manufacturer + " " + identity.Model + ", ПО " + identity.Firmware);
    if (!FSession->running()) {
        EditCalibratorType->setText(type);
        EditCalibratorSerial->setText(Q(identity.Serial));
        return StartSession();
    }
    if (FSession->info().calibratorSerial == identity.Serial) {
        return true;
    }
    // Another calibrator in a running session is written as a header correction, keeping the rest
    // of the header as it stands.
    verify::SessionInfo info = FSession->info();
    info.calibratorType = type.toStdString();
    info.calibratorSerial = identity.Serial;
    ShowNotice(FSession->CorrectHeader(info));
    // The fields are locked during a session, so they are refilled from the corrected header
    // instead of being edited.
    ShowHeader(FSession->info(), FSession->record().conditions.pressure);
    return true;
}

// ---- Journal and remembered limits ----

void TVerificationTab::OpenJournalFile() {
    // When the journal cannot be opened, the session gets no store and lives only in memory. Lab
    // settings and standards are kept in the journal, so their buttons are disabled with the
    // reason as tooltip.
    const QString path = JournalPath();
    const auto now = [] { return Now().toStdString(); };
    auto opened = journal::Journal::Open(path.toStdString());
    if (!opened) {
        FJournal.reset();
        // The session takes its clock as a function that returns the local time text.
        FSession = std::make_unique<verify::VerificationSession>(nullptr, now);
        ShowMessage(QStringLiteral("Журнал недоступен: %1 Сеанс ведётся в памяти, протокол можно сохранить.")
                        .arg(Q(opened.error())),
                    true);
        for (QPushButton* button : {ButtonLab, ButtonStandards}) {
            button->setEnabled(false);
            button->setToolTip(QStringLiteral("Настройки лаборатории и эталоны хранятся в журнале, а он недоступен: %1")
                                   .arg(Q(opened.error())));
        }
        return;
    }
    FJournal = std::move(opened.value());
    // The record store wraps the open journal and is handed to the session as a raw pointer, so
    // FStore must outlive FSession's use of it.
    FStore = std::make_unique<TJournalRecordStore>(*FJournal);
    FSession = std::make_unique<verify::VerificationSession>(FStore.get(), now);
    ButtonContinue->hide();
    // A failed query of unfinished sessions is treated like an empty list: the continue button
    // stays hidden.
    const auto unfinished = FJournal->Unfinished();
    if (unfinished && !unfinished.value().empty()) {
        // Only the first entry Unfinished returns is offered; other unfinished sessions stay
        // reachable through the journal window.
        const journal::SessionSummary& last = unfinished.value().front();
        ButtonContinue->setProperty("Session", static_cast<qlonglong>(last.id));
        ButtonContinue->setText(QStringLiteral("Продолжить сеанс: № %1 от %2 (%3)")
                                    .arg(Q(last.serial), Q(last.startedAt), PointsText(last.points)));
        ButtonContinue->show();
    }
}

verify::LimitStore TVerificationTab::LoadLimits() {
    // A read problem is shown as an error, but the limits LoadLimitsFile produced are still used.
    TLimitsLoaded loaded = LoadLimitsFile(QDir(FDataDirectory).filePath(QString::fromLatin1(kLimitsFile)));
    if (!loaded.message.isEmpty()) {
        ShowMessage(loaded.message, true);
    }
    return std::move(loaded.limits);
}

QString TVerificationTab::SaveLimits() {
    // Returns the write error text, empty on success; ApplyLimits reports it without undoing the
    // new limits.
    return SaveLimitsFile(QDir(FDataDirectory).filePath(QString::fromLatin1(kLimitsFile)), FSession->limits());
}

// New limits: remembered, and offered for the points measured before a limit applied to them.
void TVerificationTab::ApplyLimits(verify::LimitStore limits) {
    // Limits are set first so JudgeableAgain sees the new ones. They are then saved, and points
    // already measured whose limit has changed are offered for a new verdict.
    FSession->SetLimits(std::move(limits));
    if (const QString error = SaveLimits(); !error.isEmpty()) {
        ShowMessage(error, true);
    }
    const std::vector<std::size_t> again = FSession->JudgeableAgain();
    if (!again.empty() &&
        FAsk(QStringLiteral("Уже измерено: %1, для которых теперь действует другой предел. Вынести заключение по "
                            "записанной погрешности и этому пределу? Такие заключения помечаются «предел задан после "
                            "измерения».")
                 .arg(PointsText(static_cast<long long>(again.size()))))) {
        const verify::Notice notice = FSession->JudgeAgain(again);
        // When JudgeAgain returns no text, a default notice still tells the engineer that verdicts
        // were issued under the later limit.
        ShowNotice(notice.text.empty() ? verify::Notice{"Заключение вынесено по пределу, заданному после измерения.",
                                                        false}
                                       : notice);
        // The result panel is redrawn only when the point it shows is among those judged again;
        // other results stay as they were.
        if (FResultPoint && std::find(again.begin(), again.end(), *FResultPoint) != again.end()) {
            ShowResultOf(*FResultPoint);
        }
    }
    // The table is refilled in every case, including a declined question, because the limit column
    // follows the store.
    FillTable();
}

// Changes one range's limit on a copy of the current store and passes the copy through
// ApplyLimits, so saving and re-judging happen as for the dialog.
void TVerificationTab::SetLimit(const verify::RangeKey& key, const std::optional<verify::Limit>& limit) {
    verify::LimitStore limits = FSession->limits();
    if (limit) {
        limits.Set(key, *limit);
    } else {
        limits.Clear(key);
    }
    ApplyLimits(std::move(limits));
}

void TVerificationTab::ShowMessage(const QString& text, bool error) {
    LabelMessage->setText(text);
    LabelMessage->setToolTip(text);
    // Errors and information differ only in colour; the full text stays in the tooltip because the
    // label shows at most two lines.
    LabelMessage->setStyleSheet(error ? QStringLiteral("background: #ffebee; color: #b71c1c; padding: 3px;")
                                      : QStringLiteral("background: #e3f2fd; color: #0d47a1; padding: 3px;"));
    LabelMessage->setVisible(!text.isEmpty());
}

// An empty notice leaves the current message in place instead of hiding it.
void TVerificationTab::ShowNotice(const verify::Notice& notice) {
    if (!notice.text.empty()) {
        ShowMessage(Q(notice.text), notice.error);
    }
}

// ---- Plan and session ----

void TVerificationTab::SetPlan(verify::Plan plan, const QString& name, const QString& file) {
    FPlan = std::move(plan);
    const QString text = PlanText(name, FPlan.points.size());
    LabelPlan->setText(text);
    // The tooltip adds the file path on a second line when the plan came from a file.
    LabelPlan->setToolTip(file.isEmpty() ? text : text + QLatin1Char('\n') + file);
}

void TVerificationTab::UseBuiltInTemplate() {
    verify::Plan plan = verify::BuiltInTemplate();
    // The name is copied before the plan is moved into SetPlan, which would otherwise read a
    // moved-from plan.
    const QString name = Q(plan.name);
    SetPlan(std::move(plan), name, QString());
}

namespace {

// A plan file read and checked, refused by its size before it is read; off the main thread as well.
struct TPlanRead {
    std::optional<verify::Plan> plan;
    QString error;
};

TPlanRead ReadPlan(const QString& path) {
    // The UTF-16 path keeps non-ASCII folder and file names intact when the filesystem path is
    // built.
    verify::PlanResult result = verify::ReadPlanFile(std::filesystem::path(path.toStdU16String()));
    if (!result.plan) {
        // The rejection names only the file, not its folder, followed by the reader's reason.
        return {std::nullopt, QStringLiteral("План «%1» не принят. %2").arg(QFileInfo(path).fileName(), Q(result.error))};
    }
    return {std::move(result.plan), {}};
}

}  // namespace

// The blocking variant of LoadPlanFileLater: returns the reason on failure and keeps the current
// plan.
QString TVerificationTab::LoadPlanFile(const QString& path) {
    TPlanRead read = ReadPlan(path);
    if (!read.plan) {
        return read.error;
    }
    // A plan without a name of its own is labelled with its file name.
    const QString name = read.plan->name.empty() ? QFileInfo(path).fileName() : Q(read.plan->name);
    SetPlan(std::move(*read.plan), name, path);
    return {};
}

// FPlanLoading disables Start, Шаблон and Файл… until the read finishes, so a session cannot start
// on a plan that is about to be replaced.
void TVerificationTab::LoadPlanFileLater(const QString& path) {
    FPlanLoading = true;
    ShowMessage(QStringLiteral("План читается…"), false);
    UpdateButtons();
    auto* watcher = new QFutureWatcher<TPlanRead>(this);
    // The watcher belongs to this tab and is deleted after its result is taken; the path is
    // captured by value because the argument is gone by then.
    connect(watcher, &QFutureWatcher<TPlanRead>::finished, this, [this, watcher, path] {
        TPlanRead read = watcher->result();
        watcher->deleteLater();
        FPlanLoading = false;
        // A rejected file leaves the previous plan in force.
        if (read.plan) {
            const QString name = read.plan->name.empty() ? QFileInfo(path).fileName() : Q(read.plan->name);
            SetPlan(std::move(*read.plan), name, path);
        }
        // On success the error is empty, so this call hides the «План читается…» notice; on
        // failure it replaces the notice with the reason.
        ShowMessage(read.error, true);
        UpdateButtons();
    });
    // The future is attached after the finished signal is connected, so a read that completes at
    // once is still delivered.
    watcher->setFuture(QtConcurrent::run([path] { return ReadPlan(path); }));
}

// The dialog opens at the remembered folder with the suggested name. A chosen path moves the
// remembered folder; a cancelled dialog returns empty and keeps it.
QString TVerificationTab::ChooseFile(bool save, const QString& title, const QString& name, const QString& filter) {
    const QString start = QDir(FDialogFolder).filePath(name);
    const QString path = save ? QFileDialog::getSaveFileName(this, title, start, filter)
                              : QFileDialog::getOpenFileName(this, title, start, filter);
    if (!path.isEmpty()) {
        FDialogFolder = QFileInfo(path).absolutePath();
    }
    return path;
}

void TVerificationTab::ChoosePlanFile() {
    const QString path = ChooseFile(false, QStringLiteral("План поверки"), {}, QStringLiteral("План поверки (*.json)"));
    if (!path.isEmpty()) {
        LoadPlanFileLater(path);
    }
}

void TVerificationTab::EditLimits() {
    // While a session runs the ranges are its plan's, whatever plan is chosen for the next one.
    const verify::Plan& plan = FSession->active() ? FSession->sequence()->plan() : FPlan;
    TLimitsDialog dialog(plan, FSession->limits(), this);
    // A cancelled dialog leaves the limits untouched; an accepted one goes through ApplyLimits
    // like any other change.
    if (dialog.exec() == QDialog::Accepted) {
        ApplyLimits(dialog.Result());
    }
}

// Fills info as it reads, even when it then fails, and returns the first problem in the order
// operator, calibrator type, temperature, pressure, humidity. The calibrator serial may be blank.
// Pressure is returned apart from info because the session keeps it in the record's conditions.
QString TVerificationTab::ReadHeader(verify::SessionInfo& info, std::optional<double>& pressure) const {
    info.operatorName = EditOperator->text().trimmed().toStdString();
    info.calibratorType = EditCalibratorType->text().trimmed().toStdString();
    info.calibratorSerial = EditCalibratorSerial->text().trimmed().toStdString();
    if (info.operatorName.empty()) {
        return QStringLiteral("Укажите поверителя.");
    }
    if (info.calibratorType.empty()) {
        return QStringLiteral("Укажите тип калибратора.");
    }
    if (!ParseOptional(EditTemperature->text(), info.temperature)) {
        // For example, "двадцать" in the temperature field is rejected and echoed back in the
        // message.
        return QStringLiteral("Температура «%1» — не число.").arg(EditTemperature->text());
    }
    if (!ParseOptional(EditPressure->text(), pressure)) {
        return QStringLiteral("Давление «%1» — не число.").arg(EditPressure->text());
    }
    if (!ParseOptional(EditHumidity->text(), info.humidity)) {
        return QStringLiteral("Влажность «%1» — не число.").arg(EditHumidity->text());
    }
    return {};
}

void TVerificationTab::ShowHeader(const verify::SessionInfo& info, const std::optional<double>& pressure) {
    EditOperator->setText(Q(info.operatorName));
    EditCalibratorType->setText(Q(info.calibratorType));
    EditCalibratorSerial->setText(Q(info.calibratorSerial));
    EditTemperature->setText(info.temperature ? QString::number(*info.temperature) : QString());
    EditPressure->setText(pressure ? QString::number(*pressure) : QString());
    EditHumidity->setText(info.humidity ? QString::number(*info.humidity) : QString());
}

// The session is closed first, so a finished session counts as complete. Leaving asks nothing when
// no session runs or its sequence is complete; otherwise the engineer is told how many points
// remain and what will be lost.
bool TVerificationTab::ConfirmLeaveSession(bool closing) {
    FSession->Close();
    if (!FSession->running() || FSession->sequence()->complete()) {
        return true;
    }
    const QString left = PointsText(static_cast<long long>(FSession->sequence()->pendingCount()));
    QString where;
    // A session kept only in memory is lost entirely; a journaled one loses only the points not
    // yet written to the journal, and with none unwritten it can be continued later.
    if (FSession->inMemoryOnly()) {
        where = QStringLiteral("Журнал был недоступен: сеанс есть только в памяти и будет потерян (протокол можно "
                               "сохранить до этого).");
    } else if (!FSession->unwritten().empty()) {
        where = QStringLiteral("Не записаны в журнал и будут потеряны: %1.")
                    .arg(PointsText(static_cast<long long>(FSession->unwritten().size())));
    } else {
        where = QStringLiteral("Сеанс сохранён в журнале: его можно продолжить из окна «Журнал…».");
    }
    // The last sentence depends on whether the program is closing or another session is starting,
    // and the caller acts on the answer.
    return FAsk(QStringLiteral("Поверка прибора № %1 не завершена: не измерено %2. %3\n\n%4")
                    .arg(Q(FSession->info().serial), left, where,
                         closing ? QStringLiteral("Закрыть программу?") : QStringLiteral("Всё равно перейти к другому сеансу?")));
}

bool TVerificationTab::StartSession() {
    verify::SessionInfo info;
    std::optional<double> pressure;
    // The header is checked before leaving the current session, so a mistyped field never costs
    // the running one.
    if (const QString missing = ReadHeader(info, pressure); !missing.isEmpty()) {
        ShowMessage(missing, true);
        return false;
    }
    if (!ConfirmLeaveSession()) {
        return false;
    }
    verify::SessionLab lab = FDraft;
    QString settingsError;
    if (FJournal) {
        // Lab settings come from the journal as they stand now; a read error is reported together
        // with the start notice, not as a reason to refuse.
        lab.record.lab = ReadLabSettings(*FJournal, settingsError);
    }
    lab.record.conditions.pressure = pressure;
    verify::Notice started;
    // A refused start shows the session's reason and keeps the draft as it was.
    if (!FSession->Start(FPlan, info, started, std::move(lab))) {
        ShowNotice(started);
        return false;
    }
    ShowMessage(settingsError.isEmpty() ? Q(started.text) : settingsError + QLatin1Char(' ') + Q(started.text),
                started.error || !settingsError.isEmpty());
    // What belongs to the instrument just started does not pass to the next one; the kind, date, conditions and
    // standards of a batch do.
    verify::SessionRecord next;
    next.kind = FDraft.record.kind;
    next.date = FDraft.record.date;
    next.otherConditions = FDraft.record.otherConditions;
    FDraft.record = std::move(next);
    ButtonContinue->hide();
    ClearResult();
    ShowPoint();
    return true;
}

// Without a journal there is nothing to continue from, and the call returns false without a
// message.
bool TVerificationTab::ContinueSession(std::int64_t session) {
    if (!FJournal) {
        return false;
    }
    auto stored = FJournal->Load(session);
    if (!stored) {
        ShowMessage(Q(stored.error()), true);
        return false;
    }
    // The stored plan and lab record are rebuilt before the current session is left, so an
    // unreadable session does not end the running one.
    const journal::StoredSession& s = stored.value();
    QString error;
    std::optional<verify::Sequence> sequence = SequenceOf(s, error);
    if (!sequence) {
        ShowMessage(error, true);
        return false;
    }
    std::string unread;
    std::optional<verify::SessionLab> lab = LabOf(s, unread);
    if (!lab) {
        ShowMessage(QStringLiteral("Данные поверки сеанса не прочитаны: %1").arg(Q(unread)), true);
        return false;
    }
    // Continuing the session that is already loaded asks nothing.
    if (FSession->id() != s.id && !ConfirmLeaveSession()) {
        return false;
    }
    // The plan is copied before the sequence is moved into the session, because the copy is needed
    // afterwards for the plan label.
    const verify::Plan plan = sequence->plan();
    verify::Notice notice;
    const bool continued =
        FSession->Continue(std::move(*sequence), InfoOf(s.header), s.header.startedAt, s.id, notice, std::move(*lab));
    ShowNotice(notice);
    if (!continued) {
        return false;
    }
    // A continued plan shows no file path, since the plan comes from the journal.
    SetPlan(plan, Q(plan.name), QString());
    ShowHeader(FSession->info(), FSession->record().conditions.pressure);
    ButtonContinue->hide();
    ClearResult();
    ShowPoint();
    return true;
}

// Works as a toggle in two clicks. The first unlocks the fields and snapshots the record and
// standards into FCorrection. The second validates the fields and writes the correction; a
// validation error leaves the correction open.
void TVerificationTab::CorrectHeader() {
    if (!FSession->running()) {
        return;
    }
    if (!FCorrecting) {
        FCorrecting = true;
        FCorrection = {FSession->record(), FSession->standards()};
        ShowMessage(QStringLiteral("Исправьте поля шапки (и, если нужно, данные поверки) и нажмите «Записать "
                                   "исправление»."),
                    false);
        UpdateButtons();
        return;
    }
    verify::SessionInfo info;
    std::optional<double> pressure;
    if (const QString missing = ReadHeader(info, pressure); !missing.isEmpty()) {
        ShowMessage(missing, true);
        return;
    }
    FCorrecting = false;
    // The pressure field wins over any pressure from the record dialog, since it is part of the
    // header being corrected.
    FCorrection.record.conditions.pressure = pressure;
    ShowNotice(FSession->CorrectHeader(info, FCorrection));
    ShowHeader(FSession->info(), FSession->record().conditions.pressure);
    UpdateButtons();
}

// Entered data goes to one of three places: to the pending correction while correcting, straight
// into an open session, or to the draft for the next session.
void TVerificationTab::EnterRecord(const verify::SessionLab& entered) {
    if (FCorrecting) {
        // The dialog's pressure is dropped while correcting: the header field supplies it when the
        // correction is written.
        const std::optional<double> pressure = FCorrection.record.conditions.pressure;
        FCorrection = entered;
        FCorrection.record.conditions.pressure = pressure;
        ShowMessage(QStringLiteral("Данные поверки будут исправлены вместе с шапкой: нажмите «Записать исправление»."),
                    false);
    } else if (SessionOpen()) {
        ShowNotice(FSession->UpdateRecord(entered.record));
    } else {
        FDraft = entered;
    }
    ShowRecordSummary();
}

// A pending correction takes precedence over the open session, which takes precedence over the
// draft.
verify::SessionLab TVerificationTab::CurrentLab() const {
    if (FCorrecting) {
        return FCorrection;
    }
    if (SessionOpen()) {
        return {FSession->record(), FSession->standards()};
    }
    return FDraft;
}

// For example, an empty draft reads "Данные поверки: вид не указан · владелец по умолчанию ·
// эталонов: 0".
void TVerificationTab::ShowRecordSummary() {
    const verify::SessionLab lab = CurrentLab();
    const verify::SessionRecord& r = lab.record;
    QStringList parts;
    parts << (r.kind ? Q(verify::KindText(*r.kind)) : QStringLiteral("вид не указан"));
    if (!r.owner.empty()) {
        parts << Q(r.owner);
    } else {
        // An empty owner means something different before and during a session, and the label says
        // which.
        parts << (SessionOpen() ? QStringLiteral("владелец не указан") : QStringLiteral("владелец по умолчанию"));
    }
    parts << QStringLiteral("эталонов: %1").arg(lab.standards.size());
    LabelRecord->setText(QStringLiteral("Данные поверки: %1").arg(parts.join(QStringLiteral(" · "))));
}

// In a correction or an open session the dialog sees exactly what is recorded. For a draft it also
// sees the lab settings now in the journal and the conditions typed so far; fields that do not
// parse leave the draft's own values.
verify::SessionLab TVerificationTab::ShownLab() const {
    verify::SessionLab lab = CurrentLab();
    if (FCorrecting || SessionOpen()) {
        return lab;
    }
    QString unread;  // said when the session starts
    if (FJournal) {
        lab.record.lab = ReadLabSettings(*FJournal, unread);
    }
    verify::Conditions& c = lab.record.conditions;
    ParseOptional(EditTemperature->text(), c.temperature);
    ParseOptional(EditPressure->text(), c.pressure);
    ParseOptional(EditHumidity->text(), c.humidity);
    return lab;
}

void TVerificationTab::OpenSessionRecord() {
    QString unread;
    // Without a journal the dialog gets an empty registry; a registry read error is shown inside
    // the dialog.
    TRegistry registry = FJournal ? ReadRegistry(*FJournal, unread) : TRegistry{};
    const verify::Plan& plan = FSession->active() ? FSession->sequence()->plan() : FPlan;
    TSessionRecordDialog dialog(ShownLab(), std::move(registry), QDate::currentDate(), plan.firmware,
                                {!SessionOpen() || FCorrecting, true}, this);
    ShowError(dialog.LabelError, unread);
    if (dialog.exec() == QDialog::Accepted) {
        EnterRecord(dialog.Result());
    }
}

// ---- The way through the plan ----

void TVerificationTab::Measure() {
    // Does nothing without a running session; the label shows waiting until ShowFed reports
    // progress from the readings.
    if (!FSession->running()) {
        return;
    }
    FSession->Measure();
    LabelState->setText(QStringLiteral("Ожидание устойчивых показаний…"));
    UpdateButtons();
}

void TVerificationTab::Repeat() {
    // During an automatic run the panel repeats the point itself so its own state follows. The
    // view is redrawn only when the repeat succeeded.
    if (PanelAuto->Active() ? PanelAuto->Repeat() : FSession->Repeat()) {
        ShowPoint();
    }
}

bool TVerificationTab::Skip(const QString& reason) {
    if (!FSession->running()) {
        return false;
    }
    // The index is taken before skipping because a successful skip moves the sequence to another
    // point.
    const std::size_t index = FSession->sequence()->current();
    const std::string why = reason.trimmed().toStdString();
    const verify::Notice notice = PanelAuto->Active() ? PanelAuto->Skip(why) : FSession->Skip(why);
    ShowNotice(notice);
    // Success is judged by the point's recorded status, not by the notice, since the skip may be
    // refused.
    if (FSession->sequence()->records()[index].status != verify::PointRecord::Status::Skipped) {
        return false;
    }
    EditSkipReason->clear();
    ShowPoint();
    return true;
}

void TVerificationTab::Back() {
    // Back and Next redraw only when the session actually moved.
    if (FSession->Back()) {
        ShowPoint();
    }
}

void TVerificationTab::Next() {
    if (FSession->Next()) {
        ShowPoint();
    } else if (FSession->running()) {
        ShowMessage(QStringLiteral("Это последняя неизмеренная точка плана: измерьте её или пропустите с причиной."),
                    false);
    }
}

// ---- From the instrument ----

void TVerificationTab::DeviceIdentity(const protocol::TTavrel& model) {
    // The identity is shown in the header and passed to the session, which may answer with a
    // notice, for example when a different instrument is attached mid-session.
    const verify::Identity device{std::to_string(model.NumberDevice()), model.GetMonthAndYearDevice(""),
                                  model.FirmwareDevice()};
    LabelIdentity->setText(QStringLiteral("Прибор: Таврель, зав. № %1, выпуск %2, ПО %3")
                               .arg(Q(device.serial), Q(device.production), Q(device.firmware)));
    ShowNotice(FSession->Identify(device));
    UpdateButtons();
}

std::optional<verify::Reading> TVerificationTab::ReadingOf(const protocol::TTavrel& model, std::uint8_t workState,
                                                           int channel) const {
    const auto& dic = model.DicChannel();
    // Value and range are separate channel properties three apart: channel 1 reads properties 0
    // and 3, channel 3 reads 2 and 5. A channel missing either gives no reading.
    const auto value = dic.find(static_cast<TChannelProperties>(channel - 1));
    const auto range = dic.find(static_cast<TChannelProperties>(channel + 2));
    if (value == dic.end() || range == dic.end()) {
        return std::nullopt;
    }
    verify::Reading reading;
    // Milliseconds since the tab was built, converted to seconds.
    reading.time = static_cast<double>(FClock.elapsed()) / 1000.0;
    reading.channel = channel;
    reading.value = value->second;
    reading.range = range->second;
    // A work state above 2 leaves the reading's layout at its default, which the session compares
    // against the point's layout.
    if (workState <= 2) {
        reading.layout = static_cast<verify::Layout>(workState);
    }
    const auto shunt = dic.find(TChannelProperties::chpCh3Shunt);
    // A missing shunt property is read as 0.
    reading.shunt = shunt == dic.end() ? 0 : shunt->second;
    // A device date-time of 0 leaves the reading without an instrument clock.
    if (model.DateTimeOnDeviceValue() != 0) {
        reading.clock = model.DateTimeOnDeviceValue() * kSecondsPerDay;
    }
    return reading;
}

void TVerificationTab::DeviceMeasure(const protocol::TTavrel& model, std::uint8_t workState) {
    // Layout, ranges and shunt are kept for all three channels even without a session, so a later
    // range command can resend the other channels unchanged.
    FDeviceLayout = workState <= 2 ? std::optional(static_cast<verify::Layout>(workState)) : std::nullopt;
    FModeChangeAllowed = ModeChangeAllowed(model);
    for (int channel = 1; channel <= 3; ++channel) {
        if (const auto reading = ReadingOf(model, workState, channel)) {
            FDeviceRange[channel - 1] = reading->range;
            FDeviceShunt = reading->shunt;
        }
    }
    // Readings are used only while a session runs on the instrument it began with.
    if (!FSession->running() || FSession->otherInstrument()) {
        return;
    }
    const verify::TestPoint point = FSession->sequence()->currentPoint();
    const auto reading = ReadingOf(model, workState, point.channel);
    if (!reading) {
        return;
    }
    FLiveChannel = point.channel;
    // A matching reading is shown in the point's own unit and plotted; a mismatch shows the raw
    // channel text and offers the switch.
    if (verify::Matches(point, *reading)) {
        const double value = verify::ToPointUnit(point, reading->value);
        ShowLive(Q(verify::FormatFixed(value, verify::ValueDecimals(point), true) + " " + verify::UnitText(point.unit)));
        Chart->AddReading(reading->time, value);
        LabelMismatch->clear();
        ButtonChange->hide();
    } else {
        ShowMismatch(point, *reading, model);
    }
    // Every reading is fed, matching or not, so the session itself decides whether it breaks a
    // wait for stable values.
    const auto fed = FSession->Feed(*reading);
    if (fed) {
        ShowFed(*fed, point);
    }
    // The automatic panel sees each reading together with the session's verdict on it, which is
    // empty when nothing was fed.
    PanelAuto->Reading(*reading, fed);
}

void TVerificationTab::ShowMismatch(const verify::TestPoint& point, const verify::Reading& reading,
                                    const protocol::TTavrel& model) {
    // The live label shows the channel as the instrument reports it, since the value may not be in
    // the point's unit.
    ShowLive(Q(model.GetChannelProperties(static_cast<TChannelProperties>(point.channel - 1))));
    const QString need = Q(verify::RangeKeyText(verify::KeyOf(point)));
    // A wrong layout is reported before a wrong range, because the range command is only built
    // once the layout matches.
    if (reading.layout != point.layout) {
        LabelMismatch->setText(
            QStringLiteral("Прибор не в режиме точки (нужно: %1). Показания не используются.").arg(need));
        ButtonChange->setText(QStringLiteral("Переключить режим на «%1»").arg(Q(verify::LayoutText(point.layout))));
    } else {
        LabelMismatch->setText(QStringLiteral("Канал %1 прибора на другом диапазоне (нужно: %2). Показания не "
                                              "используются.")
                                   .arg(point.channel)
                                   .arg(need));
        ButtonChange->setText(QStringLiteral("Переключить диапазон"));
    }
    // While the instrument records, the button stays visible but disabled, with the reason as its
    // tooltip.
    ButtonChange->setEnabled(FModeChangeAllowed);
    ButtonChange->setToolTip(FModeChangeAllowed ? QString() : Q(kRecordingText));
    ButtonChange->show();
}

void TVerificationTab::ShowFed(const verify::VerificationSession::FeedResult& result, const verify::TestPoint& point) {
    using Fed = verify::PointMeasurer::Fed;
    const auto& measurer = FSession->measurer();
    switch (result.fed) {
        case Fed::Mismatch:
            LabelState->setText(
                QStringLiteral("Показания не используются: прибор не на диапазоне или в режиме точки."));
            break;
        case Fed::Waiting:
            LabelState->setText(measurer->state() == verify::PointMeasurer::State::Averaging
                                    ? QStringLiteral("Показания устойчивы, усреднение: 0 из %1").arg(point.readings)
                                    : QStringLiteral("Ожидание устойчивых показаний…"));
            break;
        case Fed::AfterGap:
            LabelState->setText(QStringLiteral("Показания прерывались — ожидание устойчивости заново."));
            break;
        case Fed::Restarted:
            LabelState->setText(QStringLiteral("Показание вышло из полосы — ожидание устойчивости заново."));
            break;
        case Fed::Averaged:
            LabelState->setText(
                QStringLiteral("Усреднение: %1 из %2").arg(measurer->averaged().size()).arg(point.readings));
            break;
        // A finished point shows its result and moves the view to the next point. Returning here
        // keeps the old band off the new point's cleared chart.
        case Fed::Complete: {
            ShowResultOf(*result.accepted);
            ShowNotice(result.notice);
            ShowPoint();
            return;
        }
        default:  // a copy of the last reading, another channel: nothing changed
            break;
    }
    // The band is centred on what the measurer reports, else on the mean of the values in hand,
    // and is left without a centre when there are none.
    const std::vector<double>& window = measurer->state() == verify::PointMeasurer::State::Averaging
                                            ? measurer->averaged()
                                            : measurer->window();
    std::optional<double> centre = measurer->bandCentre();
    if (!centre && !window.empty()) {
        centre = verify::Mean(window);
    }
    Chart->SetBand(centre, point.band);
}

void TVerificationTab::LineClosed() {
    // Forgetting the layout and live channel makes the next point show «Нет данных» and makes
    // ConfirmInstrumentChange resend the layout first.
    FDeviceLayout.reset();
    FLiveChannel = 0;
    PanelAuto->InstrumentLost();
    ShowNotice(FSession->LineClosed());
    ShowLive(QStringLiteral("—"));
    LabelState->setText(QStringLiteral("Прибор не подключён."));
    UpdateButtons();
}

void TVerificationTab::DeviceReadingsOutdated() {
    if (!FSession->running()) {  // without a session the label shows no reading anyway
        return;
    }
    ShowLive(QStringLiteral("Нет данных"));
    PanelAuto->InstrumentLost();
    // The label changes only when the session says the wait for stability really restarts.
    if (FSession->ReadingsOutdated()) {
        LabelState->setText(QStringLiteral("Нет показаний — ожидание устойчивости начнётся заново."));
    }
}

void TVerificationTab::ShowLive(const QString& text) {
    LabelLive->setText(text);
}

void TVerificationTab::ConfirmInstrumentChange() {
    if (!FSession->running()) {
        return;
    }
    // While the instrument records, no command is sent at all.
    if (!FModeChangeAllowed) {
        ShowMessage(Q(kRecordingText), true);
        return;
    }
    const verify::TestPoint& point = FSession->sequence()->currentPoint();
    // An unknown layout compares unequal, so the layout command goes first. The range is sent on a
    // later click, once the readings show the new layout.
    if (FDeviceLayout != point.layout) {
        if (FHooks.SwitchLayout) {
            FHooks.SwitchLayout(point.layout);
        }
        ShowMessage(QStringLiteral("Прибору отправлена команда: режим «%1».").arg(Q(verify::LayoutText(point.layout))),
                    false);
        return;
    }
    // The command sets all three channels. The point's channel gets the point's range and the
    // others their last seen ranges; for a point on channel 2, only the second option takes the
    // new range.
    std::vector<TTavrelCommand::TChannelOption> options(3);
    for (int i = 0; i < 3; ++i) {
        options[static_cast<std::size_t>(i)].ChannelName = static_cast<TTavrelCommand::TChannelName>(i);
        options[static_cast<std::size_t>(i)].Range =
            i + 1 == point.channel ? RangeCode(point.range) : RangeCode(FDeviceRange[i]);
    }
    // The shunt belongs to the third channel: the point's shunt when the point is on it, otherwise
    // the last one read.
    options[2].ShuntValue = point.channel == 3 ? point.shunt : FDeviceShunt;
    const std::vector<std::uint8_t> frame = TTavrelCommand::setChannelParameters(options);
    // An empty frame or a host without a send hook is reported instead of silently doing nothing.
    if (frame.empty() || !FHooks.SendCommand) {
        ShowMessage(QStringLiteral("Команда смены диапазона не составлена."), true);
        return;
    }
    FHooks.SendCommand(frame);
    ShowMessage(QStringLiteral("Прибору отправлена команда: %1.").arg(Q(verify::RangeKeyText(verify::KeyOf(point)))),
                false);
}

// ---- Showing ----

void TVerificationTab::ShowPoint() {
    // Each redraw starts with an empty chart and no mismatch, which the next readings fill again.
    Chart->Clear();
    LabelMismatch->clear();
    ButtonChange->hide();
    if (!FSession->active()) {
        LabelInstruction->setText(QStringLiteral("Заполните поля сеанса и нажмите «Начать поверку»."));
        UpdateButtons();
        return;
    }
    const verify::Sequence& sequence = *FSession->sequence();
    // A finished sequence has no current point, so the picture, state and live value are cleared.
    if (sequence.finished()) {
        LabelInstruction->setText(QStringLiteral("Все точки плана пройдены. Сохраните протокол."));
        ImageWiring->Clear();
        LabelState->clear();
        FLiveChannel = 0;
        ShowLive(QStringLiteral("—"));  // the instrument's reading belongs to no point any more
    } else {
        const verify::TestPoint& point = sequence.currentPoint();
        // The live value from another channel would mislead, so it is replaced until this channel
        // reports.
        if (point.channel != FLiveChannel) {
            ShowLive(QStringLiteral("Нет данных"));  // until this channel's reading arrives
        }
        LabelInstruction->setText(Q(verify::InstructionText(point)));
        ImageWiring->SetImage(LoadPicture(PictureOf(point)));
        Chart->SetUnit(Q(verify::UnitText(point.unit)));
        // For example, the third of 12 points reads "Точка 3 из 12 · …", followed by the range,
        // the band and the unit.
        LabelState->setText(QStringLiteral("Точка %1 из %2 · %3 · полоса устойчивости ±%4 %5")
                                .arg(sequence.current() + 1)
                                .arg(sequence.plan().points.size())
                                .arg(Q(verify::RangeKeyText(verify::KeyOf(point))))
                                .arg(Q(verify::FormatFixed(point.band, verify::ValueDecimals(point))))
                                .arg(Q(verify::UnitText(point.unit))));
    }
    FillTable();
    UpdateButtons();
}

void TVerificationTab::ShowResultOf(std::size_t index) {
    // Remembered so ApplyLimits can redraw this result when its point is judged again.
    FResultPoint = index;
    const verify::Outcome& o = FSession->sequence()->records()[index].outcome;
    const verify::TestPoint& point = FSession->sequence()->plan().points[index];
    const QString unit = Q(verify::UnitText(point.unit));
    // Every value of one result uses the outcome's own number of decimals; signed values show
    // their sign.
    const auto fixed = [&](double v, bool sign) {
        return Q(verify::FormatFixed(v, o.decimals, sign)) + QLatin1Char(' ') + unit;
    };
    QString text = QStringLiteral("среднее %1, СКО %2, погрешность %3 (%4 % диапазона), предел %5")
                       .arg(fixed(o.mean, true), fixed(o.stdDev, false), fixed(o.error, true),
                            Q(verify::FormatFixed(o.errorPercent, o.percentDecimals, true)),
                            o.limit ? QStringLiteral("±") + fixed(*o.limit, false) : QStringLiteral("не задан"));
    LabelResult->setText(QStringLiteral("Точка %1: ").arg(index + 1) + text);
    LabelVerdict->setText(o.verdict == verify::Verdict::None ? QStringLiteral("без заключения")
                                                             : Q(verify::VerdictText(o.verdict)));
    LabelVerdict->setStyleSheet(VerdictStyle(o.verdict));
}

void TVerificationTab::FillTable() {
    if (!FSession->active()) {
        TablePoints->setRowCount(0);
        return;
    }
    const verify::Sequence& sequence = *FSession->sequence();
    const verify::ProtocolData protocol = Protocol();
    // Columns come from the protocol data, so the on-screen table and the saved protocol share one
    // layout.
    TablePoints->setColumnCount(static_cast<int>(protocol.columns.size()));
    QStringList headers;
    for (const auto& column : protocol.columns) {
        headers << Q(column);
    }
    TablePoints->setHorizontalHeaderLabels(headers);
    TablePoints->setRowCount(static_cast<int>(protocol.rows.size()));
    for (int i = 0; i < static_cast<int>(protocol.rows.size()); ++i) {
        const verify::ProtocolRow& r = protocol.rows[static_cast<std::size_t>(i)];
        // The twelve cells follow the protocol's column order, and the loop stops at whichever is
        // shorter, twelve or the column count.
        const std::string* cells[] = {&r.number,    &r.channel, &r.layout,       &r.range, &r.nominal, &r.mean,
                                      &r.deviation, &r.error,   &r.errorPercent, &r.limit, &r.verdict, &r.note};
        for (int c = 0; c < 12 && c < TablePoints->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(Q(*cells[c]));
            if (static_cast<std::size_t>(i) == sequence.current()) {
                item->setBackground(QColor(0xff, 0xf5, 0xc4));
            }
            // Column 10 holds the verdict: the pass text gets one colour and any other non-empty
            // verdict the other.
            if (c == 10 && !r.verdict.empty()) {
                item->setForeground(r.verdict == verify::VerdictText(verify::Verdict::Pass) ? QColor(0x2e, 0x7d, 0x32)
                                                                                            : QColor(0xc6, 0x28, 0x28));
            }
            TablePoints->setItem(i, c, item);
        }
    }
    TablePoints->resizeColumnsToContents();
    // A finished sequence has no current point to bring into view.
    if (!sequence.finished()) {
        TablePoints->scrollToItem(TablePoints->item(static_cast<int>(sequence.current()), 0));
    }
    // The overall verdict stays blank until a point is recorded or the plan is finished.
    LabelOverall->setText(FSession->anyRecorded() || sequence.finished() ? Q(protocol.overallText) : QString());
    LabelOverall->setStyleSheet(protocol.overall == verify::Verdict::Pass   ? QStringLiteral("color: #2e7d32;")
                                : protocol.overall == verify::Verdict::Fail ? QStringLiteral("color: #c62828;")
                                                                            : QString());
}

void TVerificationTab::UpdateButtons() {
    const bool running = FSession->running();
    const bool measuring = Measuring();
    const bool automatic = PanelAuto->Active();  // the run moves through the plan itself
    // Starting is blocked while a point is measured, a plan file is read, or an automatic run
    // drives the session.
    ButtonStart->setEnabled(!measuring && !FPlanLoading && !automatic);
    ButtonMeasure->setEnabled(running && !measuring && !automatic);
    ButtonMeasure->setText(measuring ? QStringLiteral("Измерение…") : QStringLiteral("Измерить"));
    ButtonBack->setEnabled(FSession->active() && !FSession->closed() && FSession->sequence()->current() > 0 &&
                           !automatic);
    ButtonNext->setEnabled(running && !automatic);
    // Repeat needs a recorded point in a session not yet closed; the automatic run may repeat as
    // well, so it is not excluded here.
    ButtonRepeat->setEnabled(FSession->anyRecorded() && !FSession->closed() && !measuring);
    ButtonSkip->setEnabled(running && !EditSkipReason->text().trimmed().isEmpty());
    // Saving needs at least one recorded point and no save or export already running; the export
    // also needs a finished session in the journal.
    ButtonSave->setEnabled(FSession->anyRecorded() && !FSaving);
    ButtonArshin->setEnabled(FinishedInJournal() && !FSaving);
    ButtonTemplate->setEnabled(!running && !FPlanLoading);
    ButtonFile->setEnabled(!running && !FPlanLoading);
    ButtonCorrect->setVisible(running);
    ButtonCorrect->setText(FCorrecting ? QStringLiteral("Записать исправление") : QStringLiteral("Исправить шапку"));
    // Every redraw of the buttons also settles the header fields' lock and the record summary, so
    // they follow each change of session state.
    LockSessionFields();
    ShowRecordSummary();
}

// The header belongs to the running session: changed only as an explicit correction.
void TVerificationTab::LockSessionFields() {
    if (!FSession->running()) {
        // A session that stopped drops any pending correction, so the fields unlock in the normal
        // way.
        FCorrecting = false;
    }
    const bool locked = FSession->running() && !FCorrecting;
    // A locked field looks locked: the window's colour instead of the white of a field that takes typing.
    QPalette look = palette();
    // Locked fields take the window colour; unlocked ones take the palette's own field colour.
    look.setColor(QPalette::Base, look.color(locked ? QPalette::Window : QPalette::Base));
    for (QLineEdit* edit :
         {EditOperator, EditCalibratorType, EditCalibratorSerial, EditTemperature, EditPressure, EditHumidity}) {
        edit->setReadOnly(locked);
        edit->setPalette(look);
    }
}

void TVerificationTab::ClearResult() {
    FResultPoint.reset();
    LabelResult->clear();
    LabelVerdict->clear();
    // Clearing resets the verdict's style to the neutral one as well as its text.
    LabelVerdict->setStyleSheet(VerdictStyle(verify::Verdict::None));
}

// ---- Protocol and journal windows ----

QString TVerificationTab::JournalPath() const {
    return QDir(FDataDirectory).filePath(QString::fromLatin1(kJournalFile));
}

bool TVerificationTab::FinishedInJournal() const {
    // Only a closed session written to the journal can be issued under a number or exported to
    // «Аршин».
    return FJournal && FSession->closed() && !FSession->inMemoryOnly();
}

ProtocolDocument TVerificationTab::Document() const {
    // The lab part of the protocol is built only when the protocol data carries lab data.
    ProtocolDocument document{Protocol(), {}, {}};
    if (document.table.lab) {
        document.lab = verify::BuildLabProtocol(*document.table.lab);
    }
    return document;
}

QString TVerificationTab::SaveProtocol(const QString& pdfPath) {
    // Closing first makes a complete session finished, so it is issued from the journal instead of
    // written as plain files.
    const verify::Notice closed = FSession->Close();
    const QString error = FinishedInJournal() ? SaveIssuedProtocol(JournalPath(), *FSession->id(), pdfPath).ErrorText()
                                              : WriteProtocolFiles(Document(), pdfPath).ErrorText();
    UpdateButtons();
    // A close error is reported above the save result, which is empty on success.
    return closed.error ? Q(closed.text) + QLatin1Char('\n') + error : error;
}

void TVerificationTab::SaveProtocolLater(const QString& pdfPath) {
    // The protocol issued is the journal's finished record: a complete session is closed before it is drawn.
    const verify::Notice closed = FSession->Close();
    // FSaving disables both save buttons until the background write reports back.
    FSaving = true;
    UpdateButtons();
    ShowMessage(closed.error ? Q(closed.text) : QStringLiteral("Протокол сохраняется…"), closed.error);
    // Runs when the background write ends: an issued protocol names its number, and plain files
    // have none.
    const auto done = [this, pdfPath](const QString& error, const std::string& number) {
        FSaving = false;
        const QString saved = number.empty() ? QStringLiteral("Протокол сохранён")
                                             : QStringLiteral("Протокол сохранён под № %1").arg(Q(number));
        ShowMessage(error.isEmpty() ? QStringLiteral("%1: %2 (таблица — рядом, в CSV).").arg(saved, pdfPath) : error,
                    !error.isEmpty());
        UpdateButtons();
    };
    if (FinishedInJournal()) {
        SaveIssuedProtocolLater(this, JournalPath(), *FSession->id(), pdfPath,
                                [done](const IssuedProtocol& issued) { done(issued.ErrorText(), issued.number); });
    } else {
        WriteProtocolFilesLater(this, Document(), pdfPath,
                                [done](const ProtocolSave& saved) { done(saved.ErrorText(), {}); });
    }
}

void TVerificationTab::ExportToArshinLater(const QString& xmlPath, bool embedProtocol) {
    // Only a finished session in the journal can be exported.
    if (!FinishedInJournal()) {
        ShowMessage(QStringLiteral("В «Аршин» выгружается завершённый сеанс, записанный в журнал."), true);
        return;
    }
    ArshinRequest request;
    // The tab exports exactly the session it holds.
    request.sessions = {*FSession->id()};
    request.embedProtocols = embedProtocol;
    request.path = xmlPath;
    request.exportedAt = Now().toStdString();
    FSaving = true;
    UpdateButtons();
    ShowMessage(QStringLiteral("Выгрузка в «Аршин» записывается…"), false);
    ExportToArshinFileLater(this, JournalPath(), std::move(request), [this, xmlPath](const ArshinOutcome& outcome) {
        FSaving = false;
        ShowMessage(
            outcome.error.isEmpty() ? QStringLiteral("Выгрузка для «Аршин» записана: %1.").arg(xmlPath) : outcome.error,
            !outcome.error.isEmpty());
        UpdateButtons();
    });
}

void TVerificationTab::ExportToArshinAs() {
    // The file name suggests the instrument's serial number.
    const QString name = QStringLiteral("Аршин %1.xml").arg(Q(FSession->info().serial));
    const QString path =
        ChooseFile(true, QStringLiteral("Выгрузка в ФГИС «Аршин»"), name, QStringLiteral("XML (*.xml)"));
    if (!path.isEmpty()) {
        // Whether to embed the PDF is asked only after a path was chosen; a cancelled dialog
        // exports nothing.
        ExportToArshinLater(path, FAsk(QStringLiteral("Вложить протокол поверки (PDF) в файл выгрузки?")));
    }
}

void TVerificationTab::SaveProtocolAs() {
    // The time is written with a hyphen because a colon is not allowed in Windows file names.
    const QString name = QStringLiteral("Протокол %1 %2.pdf")
                             .arg(Q(FSession->info().serial),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")));
    const QString path = ChooseFile(true, QStringLiteral("Сохранить протокол"), name, QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) {
        SaveProtocolLater(path);
    }
}

void TVerificationTab::OpenJournalWindow() {
    // The journal window opens its own connection by path, and its exports start in the tab's last
    // folder.
    TJournalDialog dialog(JournalPath(), FDialogFolder, this);
    dialog.exec();
    // Continuing waits until the dialog has closed, so the question about leaving the current
    // session appears over the tab.
    if (const auto session = dialog.ContinueRequested()) {
        ContinueSession(*session);
    }
}

void TVerificationTab::OpenLabSettings() {
    // Reachable only through ButtonLab, which OpenJournalFile disables when the journal failed to
    // open.
    TLabSettingsDialog dialog(*FJournal, this);
    dialog.exec();
}

void TVerificationTab::OpenStandards() {
    // Also reached only through a button that is disabled without a journal; the current date is
    // passed to the dialog.
    TStandardsDialog dialog(*FJournal, QDate::currentDate(), this);
    dialog.exec();
}

// ---- Closing the window ----

void TVerificationTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The filter goes on the top-level window once, at the first show, when the tab is placed
    // inside another window; before showing, window() may still be the tab itself.
    if (!FWatchedWindow && window() != this) {
        FWatchedWindow = window();
        FWatchedWindow->installEventFilter(this);
    }
}

bool TVerificationTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWatchedWindow && event->type() == QEvent::Close) {
        // A declined question cancels the window's close, so the session and the program stay.
        if (!ConfirmLeaveSession(true)) {
            event->ignore();
            return true;
        }
        // The run is stopped only once closing is confirmed, while the panel and its worker still
        // exist.
        PanelAuto->StopAutomatic();  // standby queued now, before the window and its worker are taken down
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrel::app
