/*
 * Runs the dialog that sets the measuring range of three channels and the shunt of an instrument
 * reached through a COM-port module. The constructor builds fixed-size controls, all disabled, and
 * FormShow starts the listener. The first measurement answer fills the groups and the shunt list
 * from the instrument's report and enables them; FTag then turns 1, so later answers never refill
 * them. Group clicks and shunt choices mark the selection pending, UpdateSendState decides which
 * buttons are live, and ApplySettings sends the selection as a channel-parameters frame. With
 * debug tools, a find-bug mode lets each measurement answer drive FindBugStep.
 */
#include "app/form_setting_channel.h"

#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/app_fonts.h"
#include "app/dialog_listener.h"
#include "app/dialog_support.h"
#include "app/halvo.h"
#include "app/radio_group.h"
#include "link/xcom_port_module.h"
#include "protocol/delphi_format.h"
#include "protocol/halvo.h"
#include "protocol/instrument_facts.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"

namespace tavrel::app {

namespace instrument = protocol::instrument;
using protocol::TChannelProperties;
using protocol::TTavrel;
using protocol::TTavrelCMD;
using protocol::TTavrelCommand;

namespace {

// The forms were drawn for Tahoma 8 pt, 11 pixels high.
constexpr int kFontPixels = 11;
// Pixel sizes: the dialog is fixed at this client size, each title strip at kTitleHeight and each
// button at kButtonWidth by kButtonHeight.
constexpr int kClientWidth = 479;
constexpr int kClientHeight = 611;
constexpr int kTitleHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 29;

// kOff ends every group's list after the ranges, so its index equals the channel's range count and
// RangeCode maps it to the off code; kNoItem is the note NoItemNote puts under a group.
const QString kOff = QStringLiteral("Отключить измерения на канале");
const QString kNoItem = QStringLiteral("Диапазон прибора не из списка: выберите");

QLabel* TitleStrip(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(kTitleHeight);
    // Without auto-fill a QLabel paints no background, and the Highlight colour set as Window
    // below would not show.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = TAppFonts::UiFont(19);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// "1 В", "10 В", ... for the channel's ranges, then kOff: the order RangeCode reads the chosen item in.
QStringList RangeItems(int channel) {
    QStringList items;
    // Item i is the i-th range of ChannelRanges(channel), labelled with that range's text from the
    // range table, the same index RangeCode reads back.
    for (const double volts : instrument::ChannelRanges(channel)) {
        items << QString::fromLatin1(instrument::RangeOfVolts(volts)->text) + QStringLiteral(" В");
    }
    return items << kOff;
}

TRadioGroup* RadioGroup(const QString& name, const QStringList& items, int height, QWidget* parent) {
    auto* group = new TRadioGroup(parent);
    group->setObjectName(name);
    group->SetItems(items);
    group->setFixedHeight(height);
    // Groups stay disabled until FillFromModel has the instrument's first report.
    group->setEnabled(false);
    for (int i = 0; i < group->ItemCount(); ++i) {
        // Each item is named after its group and index, such as RG1Item0.
        group->Item(i)->setObjectName(name + QStringLiteral("Item%1").arg(i));
    }
    return group;
}

// Shown under a group whose reported range is none of its items.
QLabel* NoItemNote(TRadioGroup* group) {
    auto* label = new QLabel(kNoItem, group);
    label->setObjectName(group->objectName() + QStringLiteral("NoItem"));
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    label->setPalette(red);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Hidden until UpdateSendState finds its group with no item selected.
    label->hide();
    // The note goes into the group's own layout below its items, so the group must already have a
    // layout.
    group->layout()->addWidget(label);
    return label;
}

QPushButton* Button(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    // Enter is handled by the dialog itself, never by a focused or default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// Shows the debug tools exactly when THalvo::isDebug() is true.
TFormSettingChannel::TFormSettingChannel(link::TXComPortModule& Module, QWidget* parent)
    : TFormSettingChannel(Module, THalvo::isDebug(), parent) {}

// The listener passes each answer it receives to HandleAnswer; the dialog's own address serves as
// its window handle.
TFormSettingChannel::TFormSettingChannel(link::TXComPortModule& Module, bool DebugTools, QWidget* parent)
    : TListeningDialog(parent),
      FListener(std::make_unique<TDialogListener>(
          Module, reinterpret_cast<link::TWindowHandle>(this),
          [this](TTavrelCMD kind, const std::vector<std::uint8_t>& bytes) { HandleAnswer(kind, bytes); })) {
    setObjectName(QStringLiteral("FormSettingChannel"));
    setFont(TAppFonts::UiFont(kFontPixels));
    setFixedSize(kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(0);

    LabelChannel1 = TitleStrip(QStringLiteral("Канал 1"), QStringLiteral("LabelChannel1"), this);
    RG1 = RadioGroup(QStringLiteral("RG1"), RangeItems(1), 171, this);
    LabelChannel2 = TitleStrip(QStringLiteral("Канал 2"), QStringLiteral("LabelChannel2"), this);
    RG2 = RadioGroup(QStringLiteral("RG2"), RangeItems(2), 126, this);
    LabelChannel3 = TitleStrip(QStringLiteral("Канал 3"), QStringLiteral("LabelChannel3"), this);
    RG3 = RadioGroup(QStringLiteral("RG3"), RangeItems(3), 126, this);
    // LabelNoItem[i] belongs to the group of channel i + 1, the order UpdateSendState relies on.
    LabelNoItem = {NoItemNote(RG1), NoItemNote(RG2), NoItemNote(RG3)};

    LabelShunt = new QLabel(QStringLiteral("Напряжение шунта 75 мВ"), this);
    LabelShunt->setObjectName(QStringLiteral("LabelShunt"));
    LabelShunt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette grey = LabelShunt->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    LabelShunt->setPalette(grey);

    ComboBoxAmper = new QComboBox(this);
    ComboBoxAmper->setObjectName(QStringLiteral("ComboBoxAmper"));
    ComboBoxAmper->setEditable(false);
    // The shunt list stays disabled until FillFromModel; afterwards RG1Click enables it only while
    // channel 3 is on its first item.
    ComboBoxAmper->setEnabled(false);

    layout->addWidget(LabelChannel1);
    layout->addWidget(RG1);
    layout->addSpacing(8);
    layout->addWidget(LabelChannel2);
    layout->addWidget(RG2);
    layout->addSpacing(8);
    layout->addWidget(LabelChannel3);
    layout->addWidget(RG3);
    layout->addSpacing(6);
    layout->addWidget(LabelShunt);
    layout->addSpacing(6);
    layout->addWidget(ComboBoxAmper);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 20, 0, 4);
    buttons->setSpacing(0);
    ButtonFindBug = Button(QStringLiteral("Найти баг"), QStringLiteral("ButtonFindBug"), this);
    ButtonOK = Button(QStringLiteral("OK"), QStringLiteral("ButtonOK"), this);
    ButtonCancel = Button(QStringLiteral("Отмена"), QStringLiteral("ButtonCancel"), this);
    ButtonApply = Button(QStringLiteral("Применить"), QStringLiteral("ButtonApply"), this);
    buttons->addWidget(ButtonFindBug);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addSpacing(12);
    buttons->addWidget(ButtonCancel);
    buttons->addSpacing(12);
    buttons->addWidget(ButtonApply);
    layout->addLayout(buttons);
    // The final stretch takes the spare height, keeping the controls packed at the top.
    layout->addStretch(1);

    // All three groups share RG1Click, so a change on any channel re-checks the shunt list and
    // marks the selection pending.
    connect(RG1, &TRadioGroup::Click, this, &TFormSettingChannel::RG1Click);
    connect(RG2, &TRadioGroup::Click, this, &TFormSettingChannel::RG1Click);
    connect(RG3, &TRadioGroup::Click, this, &TFormSettingChannel::RG1Click);
    // `activated` comes from the operator only, never from setCurrentIndex.
    connect(ComboBoxAmper, &QComboBox::activated, this, [this](int) { ComboBoxAmperChange(); });
    // OK and Cancel both end through done, which applies the selection only for OK.
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(ButtonApply, &QPushButton::clicked, this, &TFormSettingChannel::ButtonApplyClick);
    connect(ButtonFindBug, &QPushButton::clicked, this, &TFormSettingChannel::ButtonFindBugClick);

    // FormCreate
    setWindowTitle(QStringLiteral("Настройка диапазонов"));
    // isFindBug stays false until ButtonFindBugClick, so measurement answers do not run
    // FindBugStep before then.
    ButtonFindBug->setVisible(DebugTools);
    isFindBug = false;

    PreviewKeys(this);
    // Filtering the find-bug button lets eventFilter see a right-button press on it, which asks
    // for the skip count.
    ButtonFindBug->installEventFilter(this);
    CenterOnScreen(this);
}

TFormSettingChannel::~TFormSettingChannel() = default;

// Maps a reported range to its group item by its place p in kValues. Channels 1 and 2 take p - 1:
// 1 → 0, 10 → 1, 100 → 2, 0.1 → -1, and 0 is clamped to the last item, 3 on channel 1 and 2 on
// channel 2. Channel 3 keeps p: 0.1 → 0, 1 → 1, 10 → 2, while 100 and 0 both end on 2. A value not
// in kValues gives -1.
int TFormSettingChannel::RangeItemIndex(int Channel, double Value) {
    static constexpr std::array<double, 5> kValues{0.1, 1, 10, 100, 0};
    int p = -1;
    for (std::size_t i = 0; i < kValues.size(); ++i) {
        // The instrument reports these values exactly; anything else selects no item.
        if (Value == kValues[i]) {  // NOLINT(clang-diagnostic-float-equal)
            p = static_cast<int>(i);
            break;
        }
    }
    if (p < 0) {
        return -1;
    }
    int item = 0;
    int last = 2;
    if (Channel == 3) {
        item = p == 4 ? 2 : p;
    } else {
        item = p - 1;
        last = Channel == 1 ? 3 : 2;
    }
    if (item < -1) {
        return -1;
    }
    return item > last ? last : item;
}

// An index inside the channel's range list gives that range's code; -1 (no item) and the kOff
// item, whose index equals the list's size, both give kRangeOffCode. With three ranges, for
// example, item 3 is kOff.
std::uint8_t TFormSettingChannel::RangeCode(int Channel, int ItemIndex) {
    // The channel's group lists its ranges, then «Отключить измерения на канале».
    const auto ranges = instrument::ChannelRanges(Channel);
    if (ItemIndex < 0 || static_cast<std::size_t>(ItemIndex) >= ranges.size()) {
        return instrument::kRangeOffCode;
    }
    return instrument::RangeOfVolts(ranges[static_cast<std::size_t>(ItemIndex)])->code;
}

// Returns the first shunt-table entry within kShuntTolerance of the reported value, or -1 when
// none is that close; ApplySettings reads the combo box index back into the same table.
int TFormSettingChannel::ShuntIndex(double Value) {
    const std::vector<double>& table = instrument::ShuntTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::abs(table[i] - Value) <= instrument::kShuntTolerance) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Everything stays disabled until the first measurement answer, when FillFromModel enables the
// controls.
void TFormSettingChannel::FormShow() {
    ButtonFindBug->setEnabled(false);
    ButtonOK->setEnabled(false);
    ButtonCancel->setEnabled(false);
    ButtonApply->setEnabled(false);
    FListener->SetListener(true);
}

void TFormSettingChannel::done(int r) {
    // FormCloseQuery; ApplySettings itself sends nothing while a group has no item.
    if (r == QDialog::Accepted) {
        ApplySettings();
    }
    // The selection goes out before the base closes the dialog, and the dialog closes whether or
    // not anything was sent.
    TListeningDialog::done(r);
}

void TFormSettingChannel::FormClose(int /*result*/) {
    EndShow();
    if (FListener->IsOn()) {
        FListener->SetListener(false);
    }
}

// A right press on the find-bug button opens the skip-count prompt; the event is not consumed here
// and still goes on to the base filter.
bool TFormSettingChannel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ButtonFindBug && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        ButtonFindBugMouseDown();
    }
    // Enter and Esc, seen before any control handles them.
    return TListeningDialog::eventFilter(watched, event);
}

// Enter accepts only while OK is enabled, that is after the first report and while every group has
// an item.
bool TFormSettingChannel::EnterAccepts() const {
    return ButtonOK->isEnabled();
}

// Only measurement answers count. The find-bug step and the first fill are independent: both may
// run on the same answer, each on its own model parsed from the bytes.
void TFormSettingChannel::HandleAnswer(TTavrelCMD kind, const std::vector<std::uint8_t>& bytes) {
    if (kind != TTavrelCMD::cmdMeasure) {
        return;
    }
    // A model that cannot be rebuilt throws to the parser, which drops the answer.
    if (isFindBug) {
        const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
        FindBugStep(*model);
    }
    // FTag is 0 only until the first fill, so the controls are filled from one report and later
    // answers do not overwrite the operator's choices.
    if (FTag == 0) {
        const std::unique_ptr<TTavrel> model = TTavrel::FromJSON(bytes);
        FillFromModel(*model);
    }
}

void TFormSettingChannel::FillFromModel(const TTavrel& model) {
    try {
        // FTag is set first, so even if filling throws halfway, later answers do not refill the
        // form.
        FTag = 1;
        RG1->setEnabled(true);
        RG2->setEnabled(true);
        RG3->setEnabled(true);
        ButtonOK->setEnabled(true);
        ButtonCancel->setEnabled(true);
        ButtonFindBug->setEnabled(true);
        ComboBoxAmper->setEnabled(true);

        // The list is rebuilt from GetListShunts on each fill.
        ComboBoxAmper->clear();
        for (const std::string& text : TTavrel::GetListShunts()) {
            ComboBoxAmper->addItem(QString::fromStdString(text));
        }

        const std::vector<double> ranges = model.GetRangeOfChannels();
        // The report holds the three channel ranges, then the shunt at index 3; with fewer entries
        // the groups and shunt list are left as they were.
        if (ranges.size() >= 4) {
            RG1->SetItemIndex(RangeItemIndex(1, ranges[0]));
            RG2->SetItemIndex(RangeItemIndex(2, ranges[1]));
            RG3->SetItemIndex(RangeItemIndex(3, ranges[2]));
            // Kept so ApplySettings can send the reported shunt when no list entry is selected.
            FReportedShunt = ranges[3];
            const int shunt = ShuntIndex(ranges[3]);
            // Filling the list selected its first entry; a shunt outside the table keeps none and is
            // sent back as reported.
            ComboBoxAmper->setCurrentIndex(shunt < ComboBoxAmper->count() ? shunt : -1);
            // The placeholder shows only while no entry is selected, naming the reported shunt in
            // the program's decimal format.
            ComboBoxAmper->setPlaceholderText(QStringLiteral("%1 А: с прибора, нет в списке")
                                                  .arg(QString::fromStdString(protocol::delphi::FormatGeneral(
                                                      ranges[3], protocol::THalvo::DecimalSeparator()))));
        }
        // A fresh fill leaves nothing pending, so Apply stays disabled until the operator changes
        // a group or the shunt.
        FApplyPending = false;
        UpdateSendState();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the controls keep what was filled so far
    }
}

// The shunt list is enabled only while channel 3 is on its first item.
void TFormSettingChannel::RG1Click() {
    ComboBoxAmper->setEnabled(RG3->ItemIndex() == 0);
    FApplyPending = true;
    UpdateSendState();
}

void TFormSettingChannel::ComboBoxAmperChange() {
    FApplyPending = true;
    UpdateSendState();
}

// Pending is cleared before sending, so Apply turns off even when the send fails and its error is
// shown.
void TFormSettingChannel::ButtonApplyClick() {
    FApplyPending = false;
    UpdateSendState();
    ApplySettings();
}

// Sending needs an item on every group; -1 means the reported range matched none.
bool TFormSettingChannel::CanSend() const {
    return RG1->ItemIndex() >= 0 && RG2->ItemIndex() >= 0 && RG3->ItemIndex() >= 0;
}

void TFormSettingChannel::UpdateSendState() {
    if (FTag == 0) {
        // Nothing reported yet: everything stays disabled.
        return;
    }
    // Each note shows exactly while its group has no item.
    const std::array<const TRadioGroup*, 3> groups{RG1, RG2, RG3};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        LabelNoItem[i]->setVisible(groups[i]->ItemIndex() < 0);
    }
    ButtonOK->setEnabled(CanSend());
    // OK needs only a full selection; Apply also needs a change since the last fill or apply.
    ButtonApply->setEnabled(FApplyPending && CanSend());
}

void TFormSettingChannel::ApplySettings() {
    if (!CanSend()) {
        return;
    }
    try {
        const std::vector<double>& table = instrument::ShuntTable();
        const int index = ComboBoxAmper->currentIndex();
        // The selected table entry, or with no entry selected (index -1) the value the instrument
        // reported; the same shunt goes with all three channels.
        const double shunt = index >= 0 && static_cast<std::size_t>(index) < table.size()
                                 ? table[static_cast<std::size_t>(index)]
                                 : FReportedShunt;
        using TName = TTavrelCommand::TChannelName;
        const std::vector<TTavrelCommand::TChannelOption> options{
            {TName::cnCh1, RangeCode(1, RG1->ItemIndex()), shunt},
            {TName::cnCh2, RangeCode(2, RG2->ItemIndex()), shunt},
            {TName::cnCh3, RangeCode(3, RG3->ItemIndex()), shunt},
        };
        const std::vector<std::uint8_t> frame = TTavrelCommand::setChannelParameters(options);
        // An empty frame means the shunt did not fit the command; throwing sends the operator's
        // message through the same catch as any send failure.
        if (frame.empty()) {
            throw std::runtime_error("Шунт прибора не помещается в команду: выберите шунт из списка");
        }
        FListener->Module()._SendData(frame);
    } catch (const std::exception& e) {
        THalvo::MessageDialog(this, QString::fromUtf8(e.what()), THalvo::ICONERROR, THalvo::OK, THalvo::RUS);
    }
}

// Starts the find-bug cycle: counters reset, channel 1 is set to its second item and sent, and
// from now on each measurement answer runs FindBugStep.
void TFormSettingChannel::ButtonFindBugClick() {
    isFindBug = true;
    lastRange = 0;
    skipMeasures = 0;
    allDots = 0;
    RG1->SetItemIndex(1);
    ApplySettings();
}

// Asks how many measurements to skip between range checks, offering the current allDots. Cancel
// keeps the offered value, an empty answer asks again, and a non-number such as "abc" gives 0.
void TFormSettingChannel::ButtonFindBugMouseDown() {
    const QString proposed = QString::number(allDots);
    QString answer;
    do {
        bool ok = false;
        answer = QInputDialog::getText(this, QStringLiteral("Количество измерений"),
                                       QStringLiteral("Введите количество пропущенных измерений"), QLineEdit::Normal,
                                       proposed, &ok);
        if (!ok) {
            answer = proposed;
        }
    } while (answer.isEmpty());
    bool ok = false;
    const int value = answer.toInt(&ok, 10);
    allDots = ok ? value : 0;
}

void TFormSettingChannel::FindBugStep(const TTavrel& model) {
    // Takes the first run of digits and dots. The range is parsed as a whole number, so "10" gives
    // 10 while "0.1" fails and counts as 0; a missing number also gives 0.
    static const QRegularExpression kNumber(QStringLiteral("([\\d\\.]+)"));
    const QRegularExpressionMatch rangeMatch =
        kNumber.match(QString::fromStdString(model.GetChannelProperties(TChannelProperties::chpCh1Range)));
    bool ok = false;
    int r = rangeMatch.hasMatch() ? rangeMatch.captured(1).toInt(&ok, 10) : 0;
    if (!ok) {
        r = 0;
    }
    const QRegularExpressionMatch valueMatch =
        kNumber.match(QString::fromStdString(model.GetChannelProperties(TChannelProperties::chpCh1Value)));
    const double x = protocol::THalvo::StrToFloatSafeDef(
        valueMatch.hasMatch() ? valueMatch.captured(1).toStdString() : std::string(), 0);

    // The title shows the value, then the range in brackets and the skips left in parentheses.
    setWindowTitle(QString::fromStdString(protocol::delphi::FormatGeneral(x, protocol::THalvo::DecimalSeparator())) +
                   QStringLiteral(" [%1] (%2)").arg(r).arg(skipMeasures));

    // Ranges are compared only when the skip count has run out. A range of 0 selects channel 1's
    // second item, sends it and sends work mode 1; 10 selects the third item and sends it; 100
    // with a value over 95 sends setModeWorkIPP_Ampere(1). Other ranges send nothing.
    if (skipMeasures <= 0) {
        if (r != lastRange) {
            if (r == 0) {
                RG1->SetItemIndex(1);
                ApplySettings();
                FListener->Module()._SendData(TTavrelCommand::setModeWork(1));
            } else if (r == 10) {
                RG1->SetItemIndex(2);
                ApplySettings();
            } else if (r == 100) {
                if (x > 95) {
                    FListener->Module()._SendData(TTavrelCommand::setModeWorkIPP_Ampere(1));
                }
            }
        }
        lastRange = r;
        // With allDots 3, this answer sets 3 and the decrement below leaves 2, the next two
        // answers count down to 0, and the fourth checks again; with 0 every answer checks.
        skipMeasures = allDots;
    }
    if (skipMeasures > 0) {
        --skipMeasures;
    }
}

}  // namespace tavrel::app
