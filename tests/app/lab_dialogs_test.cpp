// The lab's settings and standards dialogs on a journal file, and the journal window's search by standard.
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/lab_settings_dialog.h"
#include "app/session_record_dialog.h"
#include "app/standards_dialog.h"
#include "app/verification_dialogs.h"
#include "journal/journal.h"
#include "verify/lab_record.h"
#include "verify/reference_standard.h"

namespace {

namespace journal = tavrel::journal;
namespace verify = tavrel::verify;
using tavrel::app::TJournalDialog;
using tavrel::app::TLabSettingsDialog;
using tavrel::app::TSessionRecordDialog;
using tavrel::app::TStandardsDialog;

// Passed to the dialogs in place of the clock. A standard valid until 2026-12-12 is therefore
// expired, and one valid until 2026-12-13 is still valid.
const QDate kToday(2026, 12, 13);

class LabDialogs : public ::testing::Test {
  protected:
    // Each test gets a fresh journal file in its own temporary folder, removed together with the
    // fixture.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("journal.sqlite")).toStdString();
        auto opened = journal::Journal::Open(path_);
        ASSERT_TRUE(opened.ok()) << opened.error();
        j_ = std::move(opened.value());
    }
    // The lab's settings are stored under the key "lab". The malformed-field test relies on this
    // reading as empty text while nothing is stored.
    std::string StoredSettings() const { return j_->Setting("lab").value(); }
    // The dialogs flag a bad field through the dynamic property "Marked".
    static bool Marked(const QLineEdit* edit) { return edit->property("Marked").toBool(); }
    // Leaves the dialog's picture beside the other screenshots.
    static void Screenshot(QWidget* dialog, const char* name) {
        dialog->show();
        QApplication::processEvents();
        QDir().mkpath(QStringLiteral(TAVREL_SCREENSHOT_DIR));
        const QString file = QDir(QStringLiteral(TAVREL_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(dialog->grab().save(file, "PNG")) << file.toStdString();
    }
    // A calibrator of the Standard kind with a registration number and an empty type number. Only
    // the serial and the validity date vary between uses.
    static verify::ReferenceStandard Calibrator(const std::string& serial, const std::string& until) {
        return {verify::ReferenceStandard::Kind::Standard, "Калибратор Fluke 5522A", serial, "3.1.ААА.0001.2020",
                "", "С-17/2026", until};
    }
    // EditNumber takes the registration for a standard and the type number for an instrument,
    // matching how the dialog reads that one field per kind.
    static void Fill(TStandardsDialog& d, const verify::ReferenceStandard& s) {
        d.ComboKind->setCurrentIndex(d.ComboKind->findData(static_cast<int>(s.kind)));
        d.EditType->setText(QString::fromStdString(s.type));
        d.EditSerial->setText(QString::fromStdString(s.serial));
        d.EditNumber->setText(QString::fromStdString(
            s.kind == verify::ReferenceStandard::Kind::Standard ? s.registration : s.typeNumber));
        d.EditCertificate->setText(QString::fromStdString(s.certificate));
        d.EditValidUntil->setText(QString::fromStdString(s.validUntil));
    }

    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<journal::Journal> j_;
};

// ---- The lab's settings ----

TEST_F(LabDialogs, SettingsRoundTripThroughTheJournal) {
    {
        // The block scope destroys the dialog before the stored settings are read and a second
        // dialog is opened on them.
        TLabSettingsDialog empty(*j_);
        EXPECT_EQ(empty.EditCipher->text(), QString());
        EXPECT_TRUE(empty.LabelMissing->text().contains(QStringLiteral("Условный шифр знака поверки")))
            << empty.LabelMissing->text().toStdString();
        // Typed with spaces around it; the stored cipher is expected trimmed to АБВ.
        empty.EditCipher->setText(QStringLiteral(" АБВ "));
        empty.EditOwner->setText(QStringLiteral("ООО «Ордалит»"));
        empty.EditTypeNumber->setText(QStringLiteral("12345-21"));
        empty.EditModification->setText(QStringLiteral("Таврель-3"));
        empty.EditProcedure->setText(QStringLiteral("МП 123-2021"));
        empty.EditInterval->setText(QStringLiteral("12"));
        // The missing list is updated while typing, before any save.
        EXPECT_EQ(empty.LabelMissing->text(), QString()) << "the list follows the typing";
        Screenshot(&empty, "lab-settings-dialog.png");
        empty.ButtonSave->click();
        EXPECT_EQ(empty.result(), QDialog::Accepted) << empty.LabelError->text().toStdString();
    }
    // The interval is stored as the number 12, not as text.
    const verify::LabSettings expected{"АБВ", "ООО «Ордалит»", "12345-21", "Таврель-3", "МП 123-2021", 12};
    EXPECT_EQ(verify::LabSettingsFromJson(StoredSettings(), nullptr), expected);
    const TLabSettingsDialog reopened(*j_);
    EXPECT_EQ(reopened.EditCipher->text(), QStringLiteral("АБВ"));
    EXPECT_EQ(reopened.EditProcedure->text(), QStringLiteral("МП 123-2021"));
    EXPECT_EQ(reopened.EditInterval->text(), QStringLiteral("12"));
    EXPECT_EQ(reopened.LabelMissing->text(), QString());
}

// Nothing is invented: empty fields are stored empty and named as missing.
TEST_F(LabDialogs, SettingsWithEmptyFieldsAreSavedAndTheMissingNamed) {
    // Only the owner is filled in. The save still succeeds, and the missing list names the empty
    // required fields but not the owner.
    TLabSettingsDialog dialog(*j_);
    dialog.EditOwner->setText(QStringLiteral("АО «Газ»"));
    dialog.ButtonSave->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.LabelError->text().toStdString();
    verify::LabSettings expected;
    expected.owner = "АО «Газ»";
    EXPECT_EQ(verify::LabSettingsFromJson(StoredSettings(), nullptr), expected);
    for (const QString& field : {QStringLiteral("Условный шифр знака поверки"), QStringLiteral("Методика поверки"),
                                QStringLiteral("Межповерочный интервал")}) {
        EXPECT_TRUE(dialog.LabelMissing->text().contains(field)) << dialog.LabelMissing->text().toStdString();
    }
    EXPECT_FALSE(dialog.LabelMissing->text().contains(QStringLiteral("Владелец")));
}

// Field is a function because each test's dialog makes its own widgets. Message only has to appear
// somewhere in the error label.
struct MalformedSetting {
    const char* name;
    std::function<QLineEdit*(TLabSettingsDialog&)> field;
    const char* text;
    const char* message;  // part of the message shown
};

class LabSettingsMalformed : public LabDialogs, public ::testing::WithParamInterface<MalformedSetting> {};

// A malformed field keeps the dialog open, marked and named, and nothing is stored.
TEST_P(LabSettingsMalformed, KeepsTheDialogOpenNamingTheField) {
    const MalformedSetting& c = GetParam();
    TLabSettingsDialog dialog(*j_);
    // A valid modification is typed so the test can check that only the bad field gets marked.
    dialog.EditModification->setText(QStringLiteral("Таврель-3"));
    c.field(dialog)->setText(QString::fromUtf8(c.text));
    dialog.ButtonSave->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.LabelError->text().contains(QString::fromUtf8(c.message)))
        << dialog.LabelError->text().toStdString();
    EXPECT_TRUE(Marked(c.field(dialog)));
    EXPECT_FALSE(Marked(dialog.EditModification));
    // The refused save wrote nothing, so the setting still reads as empty.
    EXPECT_EQ(StoredSettings(), "");
    // Mended, it saves.
    c.field(dialog)->clear();
    dialog.ButtonSave->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.LabelError->text().toStdString();
    EXPECT_FALSE(Marked(c.field(dialog)));
}

// Three cipher cases: Latin letters, four letters, lower case. A 33-character type number against
// the limit of 32. Interval cases: text with a unit, 0 and 241, the last two just outside 1..240.
INSTANTIATE_TEST_SUITE_P(
    Fields, LabSettingsMalformed,
    ::testing::Values(
        MalformedSetting{"LatinCipher", [](TLabSettingsDialog& d) { return d.EditCipher; }, "ABC",
                         "«Условный шифр знака поверки»: от одной до трёх заглавных русских букв"},
        MalformedSetting{"LongCipher", [](TLabSettingsDialog& d) { return d.EditCipher; }, "АБВГ",
                         "«Условный шифр знака поверки»"},
        MalformedSetting{"LowerCaseCipher", [](TLabSettingsDialog& d) { return d.EditCipher; }, "аб",
                         "«Условный шифр знака поверки»"},
        MalformedSetting{"LongTypeNumber", [](TLabSettingsDialog& d) { return d.EditTypeNumber; },
                         "123456789012345678901234567890123", "«Номер типа в Госреестре»: длиннее 32 символов"},
        MalformedSetting{"IntervalNotANumber", [](TLabSettingsDialog& d) { return d.EditInterval; }, "12 мес",
                         "«Межповерочный интервал»: целое число месяцев, а не «12 мес»"},
        MalformedSetting{"IntervalZero", [](TLabSettingsDialog& d) { return d.EditInterval; }, "0",
                         "«Межповерочный интервал»: от 1 до 240 месяцев"},
        MalformedSetting{"IntervalTooLong", [](TLabSettingsDialog& d) { return d.EditInterval; }, "241",
                         "«Межповерочный интервал»: от 1 до 240 месяцев"}),
    [](const ::testing::TestParamInfo<MalformedSetting>& p) { return std::string(p.param.name); });

// ---- The registry of standards ----

TEST_F(LabDialogs, StandardAddedIsStoredAndShownAndAnExpiredOneMarked) {
    // Valid until the day before kToday, so the entry is stored already expired.
    ASSERT_TRUE(j_->AddStandard(verify::StandardToJson(Calibrator("100", "2026-12-12"))).ok());
    TStandardsDialog dialog(*j_, kToday);
    ASSERT_EQ(dialog.Table->rowCount(), 1);
    // Column 4 is the validity column. An expired entry shows «истёк» with its date, sets the
    // UserRole flag and is drawn in dark red.
    const QTableWidgetItem* expired = dialog.Table->item(0, 4);
    EXPECT_EQ(expired->text(), QStringLiteral("истёк 12.12.2026"));
    EXPECT_TRUE(expired->data(Qt::UserRole).toBool());
    EXPECT_EQ(expired->foreground().color(), QColor(0xc6, 0x28, 0x28));

    // Valid through today itself.
    const verify::ReferenceStandard added = Calibrator("200", "2026-12-13");
    // Add returns an empty string on success. The new row is appended after the existing one, and
    // its date is shown as dd.mm.yyyy.
    Fill(dialog, added);
    EXPECT_EQ(dialog.Add(), QString());
    ASSERT_EQ(dialog.Table->rowCount(), 2);
    EXPECT_EQ(dialog.Table->item(1, 1)->text(), QStringLiteral("200"));
    EXPECT_EQ(dialog.Table->item(1, 4)->text(), QStringLiteral("13.12.2026"));
    EXPECT_FALSE(dialog.Table->item(1, 4)->data(Qt::UserRole).toBool());
    EXPECT_NE(dialog.Table->item(1, 4)->foreground().color(), QColor(0xc6, 0x28, 0x28));
    const auto stored = j_->Standards().value();
    ASSERT_EQ(stored.size(), 2u);
    // The second stored entry parses back equal to what was typed, so every field round-trips
    // through the journal.
    EXPECT_EQ(verify::StandardFromJson(stored[1].data, nullptr), added);
    Screenshot(&dialog, "standards-dialog.png");
}

// ---- A session's own data ----

// The standards are checked from the registry, an expired one marked; a malformed field keeps the dialog open,
// marked and named; the owner starts from the lab's default one and the date from today.
TEST_F(LabDialogs, SessionRecordChoosesStandardsAndRefusesAMalformedField) {
    // A registry of two entries by id: id 1 is expired and id 2 is valid. The lab has chosen only
    // id 2 beforehand.
    const tavrel::app::TRegistry registry = {{1, Calibrator("100", "2026-12-12")},
                                             {2, Calibrator("200", "2027-06-30")}};
    verify::SessionLab lab;
    lab.record.lab.owner = "ООО «Ромашка»";
    lab.standards = {{2, registry[1].second}};
    TSessionRecordDialog dialog(lab, registry, kToday, "", {});
    // The list shows every registry entry, checked only where the lab has already chosen it.
    ASSERT_EQ(dialog.ListStandards->count(), 2);
    EXPECT_EQ(dialog.ListStandards->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(dialog.ListStandards->item(0)->text().contains(QStringLiteral("истёк 12.12.2026")));
    EXPECT_EQ(dialog.ListStandards->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.EditOwner->text(), QStringLiteral("ООО «Ромашка»"));
    // The date starts from kToday, in ISO form.
    EXPECT_EQ(dialog.EditDate->text(), QStringLiteral("2026-12-13"));
    EXPECT_TRUE(dialog.LabelMissing->text().contains(QStringLiteral("Вид поверки")))
        << dialog.LabelMissing->text().toStdString();

    dialog.ComboKind->setCurrentIndex(dialog.ComboKind->findData(static_cast<int>(verify::VerificationKind::Primary)));
    dialog.ComboInspection->setCurrentIndex(
        dialog.ComboInspection->findData(static_cast<int>(verify::StageResult::Passed)));
    dialog.CheckSignMi->setChecked(true);
    // Four digits where eleven are required, so Save must refuse this sticker number.
    dialog.EditSticker->setText(QStringLiteral("1234"));
    // Save returns the refusal text, marks only the sticker field and leaves the dialog
    // unaccepted.
    const QString refused = dialog.Save();
    EXPECT_TRUE(refused.contains(QStringLiteral("«Номер наклейки»: ровно 11 цифр"))) << refused.toStdString();
    EXPECT_TRUE(Marked(dialog.EditSticker));
    EXPECT_FALSE(Marked(dialog.EditOwner));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    dialog.EditSticker->setText(QStringLiteral("12345678901"));
    // The expired standard is checked on purpose; the dialog accepts it and leaves the refusal to
    // the session's start.
    dialog.ListStandards->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(dialog.Save(), QString()) << "an expired standard is refused when the session starts, with its date";
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const verify::SessionLab entered = dialog.Result();
    EXPECT_EQ(entered.record.kind, verify::VerificationKind::Primary);
    EXPECT_EQ(entered.record.owner, "ООО «Ромашка»");
    EXPECT_EQ(entered.record.date, "2026-12-13");
    EXPECT_EQ(entered.record.inspection, verify::StageResult::Passed);
    EXPECT_EQ(entered.record.stickerNumber, "12345678901");
    EXPECT_TRUE(entered.record.signMi);
    // The chosen standards come back in registry order, id 1 then id 2.
    EXPECT_EQ(entered.standards,
              (std::vector<verify::SessionStandard>{{1, registry[0].second}, {2, registry[1].second}}));
    Screenshot(&dialog, "session-record-dialog.png");
}

// A running session: what was fixed at its start is not edited here, and a plan that names the firmware version
// leaves the software stage to the comparison.
TEST_F(LabDialogs, SessionRecordOfARunningSessionEditsOnlyItsProgress) {
    // With these options, the owner and the standards are disabled while the reasons stay
    // editable. The firmware version 01.05 disables the software combo and appears in its tooltip.
    TSessionRecordDialog dialog({}, {}, kToday, "01.05", {.fixed = false, .progress = true});
    EXPECT_FALSE(dialog.EditOwner->isEnabled());
    EXPECT_FALSE(dialog.ListStandards->isEnabled());
    EXPECT_TRUE(dialog.EditReasons->isEnabled());
    EXPECT_FALSE(dialog.ComboSoftware->isEnabled());
    EXPECT_TRUE(dialog.ComboSoftware->toolTip().contains(QStringLiteral("01.05")));
}

// A renewed certificate: the chosen row is edited in place in the registry.
TEST_F(LabDialogs, StandardEditedIsUpdatedInTheRegistry) {
    // The id is kept to check that the update rewrites this row instead of adding a new one.
    const std::int64_t id = j_->AddStandard(verify::StandardToJson(Calibrator("100", "2026-01-31"))).value();
    TStandardsDialog dialog(*j_, kToday);
    // Update with no row selected returns a message and changes nothing.
    EXPECT_NE(dialog.Update(), QString()) << "nothing chosen yet";
    // Selecting the row fills the edit fields from it; the serial 100 shows this.
    dialog.Table->selectRow(0);
    EXPECT_EQ(dialog.EditSerial->text(), QStringLiteral("100"));
    dialog.EditCertificate->setText(QStringLiteral("С-3/2027"));
    dialog.EditValidUntil->setText(QStringLiteral("2027-12-31"));
    dialog.ButtonUpdate->click();
    // isVisibleTo is used because the dialog itself is never shown. A hidden error label means the
    // update succeeded.
    EXPECT_FALSE(dialog.LabelError->isVisibleTo(&dialog)) << dialog.LabelError->text().toStdString();
    verify::ReferenceStandard renewed = Calibrator("100", "2027-12-31");
    renewed.certificate = "С-3/2027";
    const auto stored = j_->Standards().value();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(verify::StandardFromJson(stored[0].data, nullptr), renewed);
    // The table is refreshed in place and shows the new date.
    EXPECT_EQ(dialog.Table->item(0, 4)->text(), QStringLiteral("31.12.2027"));
}

// spoil breaks one field of an otherwise valid standard. field returns the edit expected to be
// marked, and message is a part of the error text.
struct MalformedStandard {
    const char* name;
    std::function<void(verify::ReferenceStandard&)> spoil;
    std::function<QLineEdit*(TStandardsDialog&)> field;
    const char* message;
};

class StandardMalformed : public LabDialogs, public ::testing::WithParamInterface<MalformedStandard> {};

// A malformed entry is refused with its message, its field marked, and the registry left alone.
TEST_P(StandardMalformed, IsRefusedWithItsMessage) {
    const MalformedStandard& c = GetParam();
    TStandardsDialog dialog(*j_, kToday);
    verify::ReferenceStandard s = Calibrator("100", "2027-03-01");
    c.spoil(s);
    Fill(dialog, s);
    dialog.ButtonAdd->click();
    EXPECT_TRUE(dialog.LabelError->text().contains(QString::fromUtf8(c.message)))
        << dialog.LabelError->text().toStdString();
    EXPECT_TRUE(Marked(c.field(dialog)));
    // The certificate stays unmarked, showing that only the faulty field is flagged.
    EXPECT_FALSE(Marked(dialog.EditCertificate));
    EXPECT_EQ(dialog.Table->rowCount(), 0);
    EXPECT_TRUE(j_->Standards().value().empty());
}

using Kind = verify::ReferenceStandard::Kind;
// Cases: an empty type, with the full empty-field message; an empty serial; a 33-character
// registration against the limit of 32; an instrument without a type number, checked in the same
// EditNumber field; and 30 February, which is no date.
INSTANTIATE_TEST_SUITE_P(
    Fields, StandardMalformed,
    ::testing::Values(
        MalformedStandard{"NoType", [](verify::ReferenceStandard& s) { s.type.clear(); },
                          [](TStandardsDialog& d) { return d.EditType; }, "Поле «Тип эталона»: не заполнено."},
        MalformedStandard{"NoSerial", [](verify::ReferenceStandard& s) { s.serial.clear(); },
                          [](TStandardsDialog& d) { return d.EditSerial; }, "«Заводской номер эталона»"},
        MalformedStandard{"LongRegistration",
                          [](verify::ReferenceStandard& s) { s.registration = std::string(33, '1'); },
                          [](TStandardsDialog& d) { return d.EditNumber; },
                          "«Регистрационный номер эталона»: длиннее 32 символов"},
        MalformedStandard{"InstrumentWithoutTypeNumber",
                          [](verify::ReferenceStandard& s) {
                              s.kind = Kind::Instrument;
                              s.typeNumber.clear();
                          },
                          [](TStandardsDialog& d) { return d.EditNumber; }, "«Номер типа средства измерений»"},
        MalformedStandard{"NoSuchDay", [](verify::ReferenceStandard& s) { s.validUntil = "2027-02-30"; },
                          [](TStandardsDialog& d) { return d.EditValidUntil; },
                          "«Действует до»: дата не распознана"}),
    [](const ::testing::TestParamInfo<MalformedStandard>& p) { return std::string(p.param.name); });

// ---- The journal window ----

// When a standard fails its own verification the lab finds every session it touched in a period.
TEST_F(LabDialogs, JournalWindowFindsSessionsByStandardBetweenDates) {
    // Two standards that differ only by serial number.
    const std::int64_t cal = j_->AddStandard(verify::StandardToJson(Calibrator("100", "2027-03-01"))).value();
    const std::int64_t other = j_->AddStandard(verify::StandardToJson(Calibrator("200", "2027-03-01"))).value();
    // Each session links one standard, saves one point and finishes at 23:00 on its start day.
    // substr(0, 11) keeps "2026-12-10 " including the space, which gives "2026-12-10 23:00:00".
    const auto session = [this](const char* serial, const char* startedAt, std::int64_t standard) {
        journal::SessionHeader h;
        h.serial = serial;
        h.operatorName = "Иванов И. И.";
        h.planJson = "{}";
        h.startedAt = startedAt;
        const std::int64_t id = j_->BeginSession(h).value();
        ASSERT_TRUE(j_->UseStandards(id, {standard}).ok());
        ASSERT_TRUE(j_->SavePoint(id, {0, "{}"}).ok());
        ASSERT_TRUE(j_->FinishSession(id, std::string(startedAt).substr(0, 11) + "23:00:00", "годен").ok());
    };
    // Only 1001 both uses cal and falls in December. 1002 uses the other standard, and 1003 uses
    // cal but in November.
    session("1001", "2026-12-10 09:00:00", cal);
    session("1002", "2026-12-11 09:00:00", other);
    session("1003", "2026-11-05 09:00:00", cal);
    // The journal is closed before the window opens the same file by its path.
    j_.reset();

    TJournalDialog dialog(QString::fromStdString(path_), dir_.path());
    // Three entries: the choice of any standard plus the two standards.
    ASSERT_EQ(dialog.ComboStandard->count(), 3);
    EXPECT_EQ(dialog.Table->rowCount(), 3) << "any standard at first";
    // The combo's data holds the standard ids as qlonglong, so the lookup uses that type.
    dialog.ComboStandard->setCurrentIndex(dialog.ComboStandard->findData(static_cast<qlonglong>(cal)));
    EXPECT_TRUE(dialog.ComboStandard->currentText().contains(QStringLiteral("зав. № 100")));
    dialog.EditFrom->setText(QStringLiteral("2026-12-01"));
    dialog.EditTo->setText(QStringLiteral("2026-12-31"));
    // Search takes the serial, from and to texts and returns an empty string when rows are found.
    EXPECT_EQ(dialog.Search(dialog.EditSerial->text(), dialog.EditFrom->text(), dialog.EditTo->text()), QString());
    ASSERT_EQ(dialog.Table->rowCount(), 1);
    EXPECT_EQ(dialog.Table->item(0, 0)->text(), QStringLiteral("1001"));
    Screenshot(&dialog, "journal-by-standard.png");
    // With the dates cleared and cal still chosen, both of its sessions, 1001 and 1003, are
    // listed.
    EXPECT_EQ(dialog.Search(QString(), QString(), QString()), QString());
    EXPECT_EQ(dialog.Table->rowCount(), 2);
    // No session with cal starts on or after 2026-12-12, so Search returns its message.
    EXPECT_EQ(dialog.Search(QString(), QStringLiteral("2026-12-12"), QString()),
              QStringLiteral("Ничего не найдено."));
}

}  // namespace
