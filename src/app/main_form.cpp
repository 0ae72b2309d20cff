/*
 * Builds the instrument tool's main window and drives it from the message bus and from timers.
 * BuildLayout makes the three pages, the channel grid, the hidden log and the six-panel status
 * bar, and wires every timer and button. FormCreate then sets the disconnected state and
 * subscribes to the bus, and FormClose, reached from closeEvent or the destructor, unsubscribes
 * once. Readings arrive through UpdateChannelFrames, which rebuilds the grid only when WorkState
 * changes and otherwise updates the frames in place; a single-shot age timer marks them outdated
 * when no new reading comes. ButtonRun's Tag (0 or 1) selects both its caption and what a click
 * does.
 */
#include "app/main_form.h"

#include <array>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/frame_channel.h"
#include "app/grid_panel.h"
#include "app/image.h"
#include "app/maker_contacts.h"
#include "app/radio_group.h"
#include "app/status_bar.h"
#include "app/ui_support.h"
#include "app/verification_tab.h"
#include "bus/messaging.h"
#include "link/subscribe_message.h"
#include "protocol/halvo.h"

namespace tavrel::app {

namespace {

// Indexed by ButtonRun's Tag: 0 while disconnected shows the connect caption, and 1 while
// connected shows the disconnect caption.
const std::array<const char*, 2> kButtonRunCaptions = {"Подключиться", "Отключиться"};

// A one-pixel vertical divider. Background filling must be switched on, or the palette's Window
// colour would never be painted.
QWidget* MakeSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Separator"));
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(0xC8, 0xC8, 0xC8));
    line->setPalette(p);
    return line;
}

QLabel* MakeGreyCaption(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    label->setPalette(p);
    return label;
}

// The value lives in the dynamic property "Tag". Reading a control that was never given one yields
// 0, the same as ButtonRun's disconnected value.
void SetTag(QObject* control, int tag) {
    control->setProperty("Tag", tag);
}
int Tag(const QObject* control) {
    return control->property("Tag").toInt();
}

}  // namespace

// Binds the four serial-port bus messages to their handlers. Each is delivered on the main thread,
// where Qt requires widgets to be used.
const bus::TSubscriberClass TMainForm::Registration =
    bus::TSubscriberClass("MainUnit", "TMainForm")
        .Method<&TMainForm::OnSubscribeComPortData>("OnSubscribeComPortData",
                                                    {link::subscribeComPortData, bus::TMessagingThread::Main})
        .Method<&TMainForm::OnSubscribeComPortError>("OnSubscribeComPortError",
                                                     {link::subscribeComPortError, bus::TMessagingThread::Main})
        .Method<&TMainForm::OnSubscribeComPortEventStatus>(
            "OnSubscribeComPortEventStatus", {link::subscribeComPortEventStatus, bus::TMessagingThread::Main})
        .Method<&TMainForm::OnSubscribeComPortStatus>("OnSubscribeComPortStatus",
                                                      {link::subscribeComPortStatus, bus::TMessagingThread::Main});

// The layout must exist before FormCreate, which sets titles and state on those widgets and
// subscribes to the bus.
TMainForm::TMainForm(link::TXComPortModule& module, QWidget* parent) : QWidget(parent), FModule(module) {
    setObjectName(QStringLiteral("MainForm"));
    BuildLayout();
    FormCreate();
}

TMainForm::~TMainForm() {
    // FormClose's FClosed guard makes this call a no-op when closeEvent already ran it.
    FormClose();
}

void TMainForm::BuildLayout() {
    setFont(SansFont(11));
    resize(1008, 729);
    // Qt sizes the client area: 1008 x 729 is what a 1024 x 768 window with the platform's frame leaves.
    setMinimumSize(1008, 729);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("PanelTop"));
    // The top panel is held at 160 pixels for Главная and Разработчик. PageControl1Change lifts
    // this limit on the verification page.
    TopPanel->setFixedHeight(160);
    auto* topLayout = new QVBoxLayout(TopPanel);
    topLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(TopPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFocusPolicy(Qt::NoFocus);
    topLayout->addWidget(PageControl1);

    // Page "Главная".
    auto* tabMain = new QWidget(PageControl1);
    tabMain->setObjectName(QStringLiteral("TabSheetMain"));
    auto* mainRow = new QHBoxLayout(tabMain);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    auto* panelMode = new QWidget(tabMain);
    panelMode->setObjectName(QStringLiteral("PanelModeWork"));
    panelMode->setFixedWidth(145);
    auto* modeColumn = new QVBoxLayout(panelMode);
    modeColumn->setContentsMargins(4, 2, 4, 2);
    modeColumn->setSpacing(0);
    RGModeWork = new TRadioGroup(panelMode);
    RGModeWork->setObjectName(QStringLiteral("RGModeWork"));
    RGModeWork->setFont(SansFont(12));
    // The item order matters, because the verification tab's layout hook below selects items by
    // index.
    RGModeWork->SetItems({QStringLiteral("Регистратор"), QStringLiteral("Uпп потенциал"),
                          QStringLiteral("Uтз потенциал"), QStringLiteral("Iп ток")});
    modeColumn->addWidget(RGModeWork, 1);
    modeColumn->addSpacing(8);
    LabelModeWork = MakeGreyCaption(QStringLiteral("Режим работы"), "LabelModeWork", panelMode);
    modeColumn->addWidget(LabelModeWork);
    mainRow->addWidget(panelMode);
    mainRow->addWidget(MakeSeparator(tabMain));
    auto* logoHolder = new QWidget(tabMain);
    auto* logoLayout = new QVBoxLayout(logoHolder);
    logoLayout->setContentsMargins(24, 24, 24, 24);
    ImageLogo = new TImage(logoHolder);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->SetPicture(LoadLogo());
    logoLayout->addWidget(ImageLogo);
    mainRow->addWidget(logoHolder, 1);
    ButtonRun = new QPushButton(tabMain);
    ButtonRun->setObjectName(QStringLiteral("ButtonRun"));
    ButtonRun->setFixedWidth(128);
    ButtonRun->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    ButtonRun->setFont(SansFont(16));
    ButtonRun->setFocusPolicy(Qt::NoFocus);
    // Starts disconnected. ShowConnectionState keeps this Tag and the button caption in step from
    // here on.
    SetTag(ButtonRun, 0);
    mainRow->addWidget(ButtonRun);
    PageControl1->addTab(tabMain, QStringLiteral("Главная"));

    // Page "Разработчик".
    auto* tabDev = new QWidget(PageControl1);
    tabDev->setObjectName(QStringLiteral("TabSheetDeveloper"));
    auto* devRow = new QHBoxLayout(tabDev);
    devRow->setContentsMargins(0, 0, 0, 0);
    devRow->setSpacing(0);
    auto* panelAbout = new QWidget(tabDev);
    panelAbout->setObjectName(QStringLiteral("PanelAbout"));
    panelAbout->setFixedWidth(145);
    auto* aboutColumn = new QVBoxLayout(panelAbout);
    aboutColumn->setContentsMargins(4, 2, 4, 2);
    aboutColumn->setSpacing(0);
    ButtonAbout = new QPushButton(QStringLiteral("О программе"), panelAbout);
    ButtonAbout->setObjectName(QStringLiteral("ButtonAbout"));
    ButtonAbout->setFixedHeight(31);
    ButtonAbout->setFocusPolicy(Qt::NoFocus);
    aboutColumn->addWidget(ButtonAbout);
    aboutColumn->addStretch(1);
    LabelReference = MakeGreyCaption(QStringLiteral("Справочная информация"), "LabelReference", panelAbout);
    // Two lines: in one the caption is wider than the 145-pixel panel in the default fonts.
    LabelReference->setWordWrap(true);
    aboutColumn->addWidget(LabelReference);
    devRow->addWidget(panelAbout);
    devRow->addWidget(MakeSeparator(tabDev));
    LabelContacts = new QLabel(tabDev);
    LabelContacts->setObjectName(QStringLiteral("LabelContacts"));
    LabelContacts->setFont(SansFont(16));
    LabelContacts->setAlignment(Qt::AlignCenter);
    LabelContacts->setWordWrap(true);
    LabelContacts->setText(SupportContactsText());
    devRow->addWidget(LabelContacts, 1);
    PageControl1->addTab(tabDev, QStringLiteral("Разработчик"));

    // Page "Поверка": the guided verification session; its journal and limits live in the per-user data folder.
    TabVerification =
        new TVerificationTab(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), PageControl1);
    // Three hooks, in order: send a raw command frame to the instrument, switch the working mode
    // to a verification layout, and react when the automatic run's output has settled.
    TabVerification->SetHooks({[this](const std::vector<std::uint8_t>& frame) { SendCommand(frame); },
                               [this](verify::Layout layout) {
                                   // The same commands as picking the layout in the mode group.
                                   static constexpr int kModeItem[] = {0, 1, 3};
                                   // Layout values 0, 1 and 2 map to the items Регистратор, Uпп
                                   // потенциал and Iп ток, so Uтз потенциал is never chosen from
                                   // here. RGModeWorkClick then acts as a click in the group
                                   // would.
                                   RGModeWork->SetItemIndex(kModeItem[static_cast<int>(layout)]);
                                   RGModeWorkClick();
                               },
                               [this] {
                                   // The automatic run's output has settled: read it now, poll on from here.
                                   if (Timer1->isActive()) {
                                       // Restarting moves the next timeout a full 1000 ms from
                                       // now, and the direct call reads at once. No poll then
                                       // falls just after the settle on a stale schedule. When the
                                       // timer is stopped, nothing is polled.
                                       Timer1->start();
                                       Timer1Timer();
                                   }
                               }});
    PageControl1->addTab(TabVerification, QStringLiteral("Поверка"));
    // Главная is shown first. currentChanged is connected only afterwards, so this choice does not
    // run PageControl1Change.
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::PageControl1Change);
    root->addWidget(TopPanel);

    root->addSpacing(4);

    LabelSimulator = new QLabel(this);
    LabelSimulator->setObjectName(QStringLiteral("LabelSimulator"));
    LabelSimulator->setText(QStringLiteral("Симулятор: показания не с прибора, а от программы-симулятора"));
    LabelSimulator->setAlignment(Qt::AlignCenter);
    LabelSimulator->setFont(SansFont(14));
    LabelSimulator->setStyleSheet(
        QStringLiteral("background: #f57f17; color: white; font-weight: bold; padding: 2px;"));
    // Hidden until SetSimulatorBanner shows it for a simulated run.
    LabelSimulator->hide();
    root->addWidget(LabelSimulator);
    BuildReconnectPanel(this);
    root->addWidget(PanelReconnect);

    // Starts as one full cell. The first reading in a known mode replaces it through ClearGrid and
    // BuildGrid.
    GP = new TGridPanel(this);
    GP->setObjectName(QStringLiteral("GP"));
    GP->AddRow(100);
    GP->AddColumn(50);
    GP->AddColumn(50);
    root->addWidget(GP, 1);

    PanelLog = new QWidget(this);
    PanelLog->setObjectName(QStringLiteral("PanelLog"));
    PanelLog->setFixedHeight(214);
    auto* logLayout = new QVBoxLayout(PanelLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(PanelLog);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A block count of 0 places no limit, so the log keeps every line it is given.
    Memo1->setMaximumBlockCount(0);
    logLayout->addWidget(Memo1);
    root->addWidget(PanelLog);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    // The panel widths are made for Tahoma; Liberation Sans keeps its widths, DejaVu Sans would cut the clock.
    QFont barFont(QStringLiteral("Liberation Sans"));
    barFont.setPixelSize(11);
    StatusBar1->setFont(barFont);
    // Six panels in all. Only panels 0 and 1 are painted by StatusBar1DrawPanel, with an icon and
    // a coloured percentage.
    StatusBar1->AddPanel(130, Qt::AlignLeft, true);
    StatusBar1->AddPanel(130, Qt::AlignLeft, true);
    StatusBar1->AddPanel(220, Qt::AlignLeft, false);
    StatusBar1->AddPanel(150, Qt::AlignRight, false);
    StatusBar1->AddPanel(180, Qt::AlignRight, false);
    StatusBar1->AddPanel(180, Qt::AlignRight, false);
    StatusBar1->SetTag(0);
    root->addWidget(StatusBar1);

    // Seven icons, indexes 0 to 6. StatusBar1DrawPanel checks this range before drawing any of
    // them.
    for (int i = 0; i < 7; ++i) {
        ImageListSB.push_back(LoadStatusIcon(i));
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    TimerInfo = new QTimer(this);
    TimerInfo->setObjectName(QStringLiteral("TimerInfo"));
    TimerInfo->setInterval(1000);
    FLogTimer = new QTimer(this);
    FLogTimer->setObjectName(QStringLiteral("LogTimer"));
    FLogTimer->setSingleShot(true);
    // A zero-interval single shot fires on the event loop's next pass. Lines added in one burst
    // therefore reach Memo1 in a single append.
    FLogTimer->setInterval(0);
    FReadingAgeTimer = new QTimer(this);
    FReadingAgeTimer->setObjectName(QStringLiteral("ReadingAgeTimer"));
    FReadingAgeTimer->setSingleShot(true);
    // Restarted by every FillGrid. If kReadingMaxAgeMs passes with no new fill,
    // ShowReadingsOutdated runs.
    FReadingAgeTimer->setInterval(kReadingMaxAgeMs);
    FReconnectTimer = new QTimer(this);
    FReconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    FReconnectTimer->setInterval(kReconnectPeriodMs);

    connect(ButtonRun, &QPushButton::clicked, this, &TMainForm::ButtonRunClick);
    connect(ButtonAbout, &QPushButton::clicked, this, &TMainForm::ButtonAboutClick);
    connect(RGModeWork, &TRadioGroup::Click, this, &TMainForm::RGModeWorkClick);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(TimerInfo, &QTimer::timeout, this, &TMainForm::TimerInfoTimer);
    connect(FLogTimer, &QTimer::timeout, this, &TMainForm::FlushLog);
    connect(FReadingAgeTimer, &QTimer::timeout, this, &TMainForm::ShowReadingsOutdated);
    connect(FReconnectTimer, &QTimer::timeout, this, &TMainForm::ReconnectTimerTick);
    connect(ButtonReconnectCancel, &QPushButton::clicked, this, &TMainForm::CancelReconnect);
    connect(StatusBar1, &TStatusBar::DrawPanel, this, &TMainForm::StatusBar1DrawPanel);
    connect(StatusBar1, &TStatusBar::MouseMove, this, &TMainForm::StatusBar1MouseMove);
    connect(StatusBar1, &TStatusBar::Click, this, &TMainForm::StatusBar1Click);

    // Keys are seen by the window first, whichever of its controls has the focus (F1 for the about box).
    qApp->installEventFilter(this);

    // Centres the window on the primary screen's free area. Without a primary screen, the window
    // stays where the platform placed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// On the verification page the top panel may grow to any height and the channel grid is hidden. On
// the other pages the panel goes back to 160 pixels and the grid returns.
void TMainForm::PageControl1Change(int index) {
    const bool verification = PageControl1->widget(index) == TabVerification;
    if (verification) {
        TopPanel->setMinimumHeight(0);
        TopPanel->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        TopPanel->setFixedHeight(160);
    }
    GP->setVisible(!verification);
}

void TMainForm::FormCreate() {
    // WorkState 255 stands for no working mode known, which UpdateChannelFrames treats as nothing
    // to draw. The form is not subscribed yet, so the toggle here subscribes it; FormClose toggles
    // it off again.
    setWindowTitle(AppTitle());
    ClipModeGroup();
    ShowConnectionState(false);
    ToggleBusSubscription();
    WorkState = 255;
    PanelLog->hide();
    // A session counts as in progress only when one exists and has not finished.
    SetSessionInProgress([this] {
        const auto& session = TabVerification->Session();
        return session.has_value() && !session->finished();
    });
}

void TMainForm::SetSessionInProgress(TSessionInProgress query) {
    FSessionInProgress = std::move(query);
}

// The orange banner and the title suffix appear together, so a simulated run is visible both in
// the window and in its title.
void TMainForm::SetSimulatorBanner(bool simulator) {
    LabelSimulator->setVisible(simulator);
    setWindowTitle(simulator ? AppTitle() + QStringLiteral(" — Симулятор") : AppTitle());
}

// This is a toggle, not a subscribe. FormCreate and FormClose must each call it exactly once, in
// that order, or the subscription would end up inverted.
void TMainForm::ToggleBusSubscription() {
    bus::TMessaging& messaging = bus::SharedMessaging();
    if (messaging.IsSubscribed(this)) {
        messaging.Unsubscribe(this);
    } else {
        messaging.Subscribe(this);
    }
}

void TMainForm::ClipModeGroup() {
    // The 3-pixel inset applies to the mode group's drawing. It is set once at creation.
    RGModeWork->SetClipInset(3);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMainForm::FormClose() {
    // Runs once. FClosed stops the destructor from repeating the work after closeEvent. The
    // reconnect wait is cancelled before the device is disconnected, and the bus subscription is
    // dropped last.
    if (FClosed) {
        return;
    }
    FClosed = true;
    qApp->removeEventFilter(this);
    CancelReconnect();
    DisconnectDevice();
    ToggleBusSubscription();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Only F1 releases inside this window count, and key-repeat releases are ignored, so one
        // press opens one about box.
        if (widget != nullptr && widget->window() == this && !key->isAutoRepeat() && key->key() == Qt::Key_F1) {
            FormKeyUp(key->key());
            // Taken here, the release does not travel on to the parents and reach this filter again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormKeyUp(int key) {
    if (key == Qt::Key_F1) {
        ButtonAboutClick();
    }
}

void TMainForm::ButtonRunClick() {
    // The engineer takes over: no attempt of the wait goes on behind a connection made or ended by hand.
    const int tag = Tag(ButtonRun);
    if (Reconnecting()) {
        CancelReconnect();
    }
    // Tag 0 connects and tag 1 disconnects; any other value does nothing.
    switch (tag) {
        case 0:
            ConnectDevice();
            break;
        case 1:
            DisconnectDevice();
            break;
        default:
            break;
    }
}

// F1 in FormKeyUp ends up here too, so both open the same about box.
void TMainForm::ButtonAboutClick() {
    ShowAboutBox(this);
}

void TMainForm::AddLogLine(const QString& text) {
    try {
        FPendingLog.append(text);
        // A full block of kLogBlockLines is written at once. Smaller bursts wait for the
        // zero-interval timer, which is started only when it is not already pending.
        if (FPendingLog.size() >= kLogBlockLines) {
            FlushLog();
        } else if (!FLogTimer->isActive()) {
            FLogTimer->start();
        }
    } catch (...) {
        // The log is a developer aid; losing a line must never disturb the session.
    }
}

void TMainForm::FlushLog() {
    if (FPendingLog.isEmpty()) {
        return;
    }
    // The pending list is emptied before the append, so a failing append does not leave the same
    // lines to be written again.
    const QStringList lines = std::exchange(FPendingLog, {});
    try {
        Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
    } catch (...) {
        // As for a single line: the session goes on without them.
    }
}

void TMainForm::ShowConnectionState(bool connected) {
    // Clears the power and memory values the status bar shows, sets ButtonRun's Tag and caption,
    // and disables the mode group. A grid Tag of -1 matches no WorkState, so the next reading
    // rebuilds the grid.
    memoryFreePercent = 0;
    AKBState = protocol::TAKBState::takbUnknown;
    SourcePower = protocol::TSourcePower::tspUnknown;
    AKBStateFullInfo.clear();
    MemoryFullInfo.clear();
    const int tag = connected ? 1 : 0;
    SetTag(ButtonRun, tag);
    ButtonRun->setText(QString::fromUtf8(kButtonRunCaptions[static_cast<std::size_t>(tag)]));
    RGModeWork->setEnabled(false);
    GP->SetTag(-1);
}

// Index counts from 0 over the six panels added in BuildLayout.
void TMainForm::SetStatusText(int index, const QString& text) {
    StatusBar1->SetPanelText(index, text);
}

// ---- Channel frame grid ----

void TMainForm::UpdateChannelFrames(const protocol::TTavrel* model) {
    // With no model, the grid is emptied and the mode forgotten, so nothing is drawn until
    // WorkState is set again.
    if (model == nullptr) {
        ClearGrid();
        GP->SetTag(-1);
        WorkState = 255;
        return;
    }
    if (WorkState == 255) {
        return;
    }
    // The grid's Tag holds the WorkState it was built for. A new mode rebuilds it: 1 row by 3
    // columns in mode 0, and 1 by 1 otherwise.
    if (GP->Tag() != WorkState) {
        ClearGrid();
        BuildGrid(1, WorkState == 0 ? 3 : 1);
    }
    GP->SetTag(WorkState);
    FillGrid(*model, WorkState);
}

void TMainForm::ClearGrid() {
    // The age timer is stopped first, so it cannot fire against frames that are about to be
    // deleted.
    FReadingAgeTimer->stop();
    GP->setUpdatesEnabled(false);
    try {
        // Removes from the last control down, so each deletion does not shift the indexes still to
        // be visited.
        for (int i = GP->ControlCount() - 1; i >= 0; --i) {
            GP->DeleteControl(i);
        }
        GP->ClearRowsAndColumns();
    } catch (...) {
        // Updates are switched back on before the exception travels on, or the grid would stay
        // frozen.
        GP->setUpdatesEnabled(true);
        throw;
    }
    GP->setUpdatesEnabled(true);
}

void TMainForm::BuildGrid(int rows, int columns) {
    GP->setUpdatesEnabled(false);
    // The cells share the space evenly: three columns get 33.3 percent each, and a single row gets
    // 100.
    for (int r = 0; r < rows; ++r) {
        GP->AddRow(100.0 / rows);
    }
    for (int c = 0; c < columns; ++c) {
        GP->AddColumn(100.0 / columns);
    }
    GP->setUpdatesEnabled(true);
}

void TMainForm::FillGrid(const protocol::TTavrel& model, int layout) {
    FReadingAgeTimer->start();
    const int n = GP->RowCount() * GP->ColumnCount();
    // Frames accept clicks only in the three-column grid of mode 0.
    const bool allowClick = GP->ColumnCount() == 3;
    // Layout 1 shows channel 1 and layout 2 shows channel 2 in its single cell. Any other layout
    // shows channel k in cell k, for k from 0 to 2.
    const auto channel = [layout](int k) { return layout == 1 ? 1 : layout == 2 ? 2 : k; };
    // An empty grid gets new frames, parented to GP. A grid that is already built has its frames
    // updated in place, and any control that is not a TFrameChannel is skipped.
    if (GP->ControlCount() == 0) {
        for (int k = 0; k < n; ++k) {
            new TFrameChannel(allowClick, model, channel(k), GP);
        }
        return;
    }
    for (int k = 0; k < GP->ControlCount(); ++k) {
        if (auto* frame = qobject_cast<TFrameChannel*>(GP->Control(k))) {
            frame->UpdateData(channel(k), &model, allowClick);
        }
    }
}

void TMainForm::ShowReadingsOutdated() {
    // An instrument that stopped answering must not leave its last values looking live.
    for (int k = 0; k < GP->ControlCount(); ++k) {
        if (auto* frame = qobject_cast<TFrameChannel*>(GP->Control(k))) {
            frame->ShowNoReading();
        }
    }
    // The verification tab is told as well, so it can react to readings that are no longer
    // current.
    TabVerification->DeviceReadingsOutdated();
}

// ---- Status bar ----

QColor TMainForm::PercentColor(unsigned percent) {
    // The low byte is read as red, the next as green and the third as blue, so 0x0000FF gives pure
    // red. Percentages 0 to 10 keep that colour, 11 to 18 take the first hex colour, and 19 or
    // more take the second.
    std::uint32_t color = 0x0000FF;
    if (percent >= 11 && percent <= 18) {
        color = protocol::THalvoGraphics::HexToColor("f57f17");
    } else if (percent >= 19) {
        color = protocol::THalvoGraphics::HexToColor("0d47a1");
    }
    return {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
            static_cast<int>((color >> 16) & 0xFF)};
}

void TMainForm::StatusBar1DrawPanel(QPainter* painter, int panel, const QRect& rect) {
    // Only panel 0 (percentAKB) and panel 1 (memoryFreePercent) are painted here; the other panels
    // keep their plain text.
    if (panel != 0 && panel != 1) {
        return;
    }
    const int W = 16;
    const int H = 16;
    // With the 19-pixel bar, 19 / 2 - 8 + 2 = 3 gives the icon's top row.
    const int y = StatusBar1->height() / 2 - H / 2 + 2;
    const auto icon = [&](int index, int x) {
        if (index >= 0 && index < static_cast<int>(ImageListSB.size())) {
            painter->drawImage(QPoint(x, y), ImageListSB[static_cast<std::size_t>(index)]);
        }
    };
    // Icon 6 heads panel 0 and icon 5 heads panel 1. The text starts 4 pixels after the 16-pixel
    // icon.
    icon(panel == 0 ? 6 : 5, rect.left());
    const unsigned percent = static_cast<unsigned>(panel == 0 ? percentAKB : memoryFreePercent);
    QRect textRect = rect;
    textRect.setLeft(rect.left() + W + 4);
    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(PercentColor(percent));
    painter->setBrush(Qt::NoBrush);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, StatusBar1->Panel(panel).Text);
    if (panel != 0) {
        return;
    }
    // Panel 0 also carries two state icons measured from its right edge. AKBState uses icon 3 for
    // C and 4 otherwise. SourcePower, 20 pixels further left, uses 0 for B, 1 for U and 2
    // otherwise. An unknown state draws no icon.
    const int x1 = rect.right() + 1 - W - 4;
    if (AKBState != protocol::TAKBState::takbUnknown) {
        icon(AKBState == protocol::TAKBState::C ? 3 : 4, x1);
    }
    const int x2 = x1 - W - 4;
    if (SourcePower != protocol::TSourcePower::tspUnknown) {
        icon(SourcePower == protocol::TSourcePower::B ? 0 : SourcePower == protocol::TSourcePower::U ? 1 : 2, x2);
    }
}

void TMainForm::StatusBar1MouseMove(Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    // Panels 0 and 1, which can be clicked, get their full-information hint and a hand cursor.
    // Every other panel repeats its own text as the hint.
    const int panel = StatusBar1->HitTest(x);
    if (panel < 0) {
        return;
    }
    if (panel == 0) {
        StatusBar1->SetHint(AKBStateFullInfo);
        StatusBar1->setCursor(Qt::PointingHandCursor);
    } else if (panel == 1) {
        StatusBar1->SetHint(MemoryFullInfo);
        StatusBar1->setCursor(Qt::PointingHandCursor);
    } else {
        StatusBar1->setCursor(Qt::ArrowCursor);
        StatusBar1->SetHint(StatusBar1->Panel(panel).Text);
    }
}

void TMainForm::StatusBar1Click() {
    // The click carries no position, so the panel is found from the cursor. Clicks do nothing
    // while disconnected (Tag 0).
    const int panel = StatusBar1->HitTest(StatusBar1->mapFromGlobal(QCursor::pos()).x());
    if (panel < 0 || Tag(ButtonRun) == 0) {
        return;
    }
    if (panel == 0) {
        ShowPowerDialog();
    } else if (panel == 1) {
        ShowMemoryDialog();
    }
}

void TMainForm::StatusBarRepaint() {
    try {
        // Flips the bar's Tag between 0 and 1, widening or narrowing panel 5 by one pixel to
        // match. The width change makes the bar repaint, and two calls restore the original width.
        const int tag = std::abs(StatusBar1->Tag() - 1);
        StatusBar1->SetTag(tag);
        StatusBar1->SetPanelWidth(5, StatusBar1->Panel(5).Width + (tag == 0 ? 1 : -1));
    } catch (...) {
        // Only the icons would be stale until the next paint.
    }
}

void TMainForm::ShowPowerDialog() {
    // The power dialog works on the same port module the form was given.
    OpenPowerDialog(FModule);
}

void TMainForm::ShowMemoryDialog() {
    OpenMemoryDialog(FModule);
}

}  // namespace tavrel::app
