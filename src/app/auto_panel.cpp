/*
 * Builds the group box holding the calibrator connection settings and the Start, Pause/Continue
 * and Stop buttons, and owns at most one TAutoRun at a time. StartAutomatic turns the widgets into
 * calibrator settings, has the factory make a driver, wraps the panel's hooks into the run's hooks
 * and starts the run on the plan from the Plan hook. The run reaches back through Post, which
 * queues jobs onto this object's thread, and through Changed, which calls Show to refresh the
 * enabled states and the message line. Readings and instrument loss are passed on only while a run
 * exists.
 */
#include "app/auto_panel.h"

#include <utility>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_support.h"

namespace tavrel::app {

namespace {

// These indexes follow the order of the combo items added in BuildLayout: serial first, then
// network; the built-in driver first, then the profile file.
constexpr int kLinkSerial = 0;
constexpr int kDriverProfile = 1;

}  // namespace

TAutoPanel::TAutoPanel(verify::VerificationSession& session, QWidget* parent)
    : QGroupBox(QStringLiteral("Автоматически: калибратор под управлением программы"), parent), FSession(session) {
    setObjectName(QStringLiteral("PanelAuto"));
    BuildLayout();
    // Show runs once at construction with no run, so the settings start enabled and Pause and Stop
    // start disabled; FHooks is still empty, so Changed is not called.
    Show();
}

// The run's worker puts the output to standby and says LOCAL before it is gone.
TAutoPanel::~TAutoPanel() = default;

void TAutoPanel::BuildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 2, 6, 4);
    auto* row = new QHBoxLayout();
    ComboLink = new QComboBox(this);
    ComboLink->setObjectName(QStringLiteral("ComboLink"));
    ComboLink->addItems({QStringLiteral("Последовательный порт"), QStringLiteral("Сеть (TCP)")});
    EditWhere = new QLineEdit(this);
    EditWhere->setObjectName(QStringLiteral("EditWhere"));
    EditWhere->setPlaceholderText(QStringLiteral("COM1, /dev/ttyUSB0 или адрес:порт"));
    ComboDriver = new QComboBox(this);
    ComboDriver->setObjectName(QStringLiteral("ComboDriver"));
    ComboDriver->addItems({QStringLiteral("Fluke 5500A/5520A/5522A"), QStringLiteral("Профиль из файла")});
    EditProfile = new QLineEdit(this);
    EditProfile->setObjectName(QStringLiteral("EditProfile"));
    EditProfile->setPlaceholderText(QStringLiteral("профиль калибратора (*.json)"));
    auto* buttonProfile = new QPushButton(QStringLiteral("…"), this);
    buttonProfile->setObjectName(QStringLiteral("ButtonProfile"));
    ButtonAuto = new QPushButton(QStringLiteral("Автоматически"), this);
    ButtonAuto->setObjectName(QStringLiteral("ButtonAuto"));
    ButtonPause = new QPushButton(QStringLiteral("Пауза"), this);
    ButtonPause->setObjectName(QStringLiteral("ButtonPause"));
    ButtonStop = new QPushButton(QStringLiteral("Стоп"), this);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    row->addWidget(ComboLink);
    row->addWidget(EditWhere, 2);
    row->addWidget(ComboDriver);
    row->addWidget(EditProfile, 2);
    row->addWidget(buttonProfile);
    row->addWidget(ButtonAuto);
    row->addWidget(ButtonPause);
    row->addWidget(ButtonStop);
    column->addLayout(row);
    LabelAuto = new QLabel(this);
    LabelAuto->setObjectName(QStringLiteral("LabelAuto"));
    LabelAuto->setWordWrap(true);
    LabelAuto->hide();  // shown when the run has something to say: an empty line takes the table's room
    column->addWidget(LabelAuto);

    connect(buttonProfile, &QPushButton::clicked, this, &TAutoPanel::ChooseProfile);
    // Changing the driver refreshes the panel, so the profile field is enabled only while "Профиль
    // из файла" is chosen.
    connect(ComboDriver, &QComboBox::currentIndexChanged, this, &TAutoPanel::Show);
    connect(ButtonAuto, &QPushButton::clicked, this, [this] { StartAutomatic(); });
    connect(ButtonPause, &QPushButton::clicked, this, &TAutoPanel::PauseOrContinue);
    connect(ButtonStop, &QPushButton::clicked, this, &TAutoPanel::StopAutomatic);
}

void TAutoPanel::SetHooks(THooks hooks) {
    // Ask and Changed are looked up in FHooks each time they are used, but Begin,
    // SwitchInstrument, ReadNow and Plan are taken at StartAutomatic; hooks set after a start
    // reach the running run only through Ask and Changed.
    FHooks = std::move(hooks);
}

void TAutoPanel::SetConnection(const QString& where) {
    const bool network = where.contains(QLatin1Char(':')) && !where.startsWith(QLatin1Char('/'));
    ComboLink->setCurrentIndex(network ? 1 : kLinkSerial);
    EditWhere->setText(where);
}

void TAutoPanel::ChooseProfile() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Профиль калибратора"), EditProfile->text(),
                                                      QStringLiteral("Профиль калибратора (*.json)"));
    if (!path.isEmpty()) {
        EditProfile->setText(path);
        ComboDriver->setCurrentIndex(kDriverProfile);
    }
}

calibrator::TCalibratorSettings TAutoPanel::Settings() const {
    calibrator::TCalibratorSettings settings;
    const QString where = EditWhere->text().trimmed();
    if (ComboLink->currentIndex() == kLinkSerial) {
        settings.SerialPort = where.toStdString();
    } else {
        // The last colon splits the text: "host:5025" gives Host "host" and port 5025. Without a
        // colon, the whole text is the host and the default TcpPort stays.
        const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
        settings.Host = (colon < 0 ? where : where.left(colon)).toStdString();
        bool ok = true;
        settings.TcpPort = colon < 0 ? settings.TcpPort : where.mid(colon + 1).toInt(&ok);
        if (!ok) {
            settings.TcpPort = 0;  // refused by the factory with its message
        }
    }
    if (ComboDriver->currentIndex() == kDriverProfile) {
        // The profile path is filled only for the profile driver; otherwise it is left at its
        // default.
        settings.ProfilePath = EditProfile->text().trimmed().toStdString();
    }
    return settings;
}

void TAutoPanel::Post(std::function<void()> job) {
    // Queued to this object: dropped by Qt once the panel is gone.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

bool TAutoPanel::StartAutomatic() {
    if (Active()) {
        return false;
    }
    // A profile driver with no path is refused here, before the factory is asked.
    if (ComboDriver->currentIndex() == kDriverProfile && EditProfile->text().trimmed().isEmpty()) {
        Say(QStringLiteral("Выберите файл профиля калибратора."));
        return false;
    }
    calibrator::TMadeCalibrator made = calibrator::MakeCalibrator(Settings());
    if (!made.Driver) {
        Say(Q(made.Error) + QLatin1Char('.'));
        return false;
    }
    automatic::TAutoRun::THooks hooks;
    // The run's worker hands its jobs to Post, which runs them on this panel's thread.
    hooks.Post = [this](std::function<void()> job) { Post(std::move(job)); };
    hooks.Ask = [this](const std::string& question) { return FHooks.Ask(Q(question)); };
    hooks.Begin = FHooks.Begin;
    hooks.SwitchInstrument = FHooks.SwitchInstrument;
    hooks.ReadNow = FHooks.ReadNow;
    hooks.Changed = [this] { Show(); };
    // This is reached only when Active() is false, because of the check at the top.
    FRun.reset();  // the run before, if any: its worker is idle and disconnected
    FRun = std::make_unique<automatic::TAutoRun>(FSession, std::move(made.Driver), FSafety, std::move(hooks));
    // Show runs whether or not the start succeeded, so the run's message about a failed start
    // appears too.
    const bool started = FRun->Start(FHooks.Plan());
    Show();
    return started;
}

void TAutoPanel::PauseOrContinue() {
    if (!FRun) {
        return;
    }
    // Every phase other than paused pauses the run; Show keeps the button disabled while
    // connecting.
    if (FRun->Phase() == automatic::TPhase::phPaused) {
        FRun->Continue();
    } else {
        FRun->Pause();
    }
}

void TAutoPanel::StopAutomatic() {
    if (FRun) {
        FRun->Stop();
    }
}

verify::Notice TAutoPanel::Skip(const std::string& reason) {
    return FRun->Skip(reason);
}

bool TAutoPanel::Repeat() {
    return FRun->Repeat();
}

void TAutoPanel::Reading(const verify::Reading& reading,
                         const std::optional<verify::VerificationSession::FeedResult>& fed) {
    // Without a run, the reading is dropped.
    if (FRun) {
        FRun->Reading(reading, fed);
    }
}

void TAutoPanel::InstrumentLost() {
    if (FRun) {
        FRun->InstrumentLost();
    }
}

void TAutoPanel::Say(const QString& text) {
    LabelAuto->setText(text);
    // Empty text hides the label, so it gives its line back to the table.
    LabelAuto->setVisible(!text.isEmpty());
}

void TAutoPanel::Show() {
    const bool active = Active();
    // `paused` needs `active`, and Active() checks FRun first, so FRun is not dereferenced when
    // there is no run.
    const bool paused = active && FRun->Phase() == automatic::TPhase::phPaused;
    for (QWidget* setting :
         {static_cast<QWidget*>(ComboLink), static_cast<QWidget*>(EditWhere), static_cast<QWidget*>(ComboDriver)}) {
        setting->setEnabled(!active);
    }
    EditProfile->setEnabled(!active && ComboDriver->currentIndex() == kDriverProfile);
    ButtonAuto->setEnabled(!active);
    ButtonPause->setEnabled(active && FRun->Phase() != automatic::TPhase::phConnecting);
    ButtonPause->setText(paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
    ButtonStop->setEnabled(active);
    // While a run object exists, even a finished one, its message replaces the label, so the last
    // result stays shown. With none, the label keeps whatever Say last put there, such as a start
    // error.
    if (FRun) {
        Say(Q(FRun->Message()));
        // Error messages are shown in red; other messages clear the style sheet.
        LabelAuto->setStyleSheet(FRun->MessageIsError() ? QStringLiteral("color: #b71c1c;") : QString());
    }
    // Changed is optional and is called after every refresh.
    if (FHooks.Changed) {
        FHooks.Changed();
    }
}

}  // namespace tavrel::app
