// The limits dialog's note on the plan's own limits, and the remembered limits file when it is damaged.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/limits_file.h"
#include "app/verification_dialogs.h"

namespace {

namespace verify = tavrel::verify;
using tavrel::app::LoadLimitsFile;
using tavrel::app::SaveLimitsFile;

// Each row says when the plan's own limit wins over the one entered for its range.
TEST(LimitsDialog, RowSaysWhenThePlansOwnLimitOverridesIt) {
    verify::TestPoint own;
    own.nominal = 0.5;
    own.limit = verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.001};
    verify::TestPoint takes = own;
    takes.limit.reset();
    verify::TestPoint ten = own;
    ten.range = 10;
    ten.nominal = 5;
    verify::Plan plan;
    plan.points = {own, takes, ten};
    const tavrel::app::TLimitsDialog dialog(plan, verify::LimitStore());
    ASSERT_EQ(dialog.Table->rowCount(), 2);
    EXPECT_TRUE(dialog.Table->item(0, 5)->text().contains(QStringLiteral("1 из 2 точек")))
        << dialog.Table->item(0, 5)->text().toStdString();
    EXPECT_TRUE(dialog.Table->item(1, 5)->text().contains(QStringLiteral("не применяется")));
}

// A number left where the chosen form does not read it is refused, not dropped; switching the form takes the
// numbers of the form left behind with it.
TEST(LimitsDialog, NumberTheFormDoesNotReadIsRefusedAndSwitchingClearsIt) {
    verify::TestPoint point;
    point.nominal = 0.5;
    verify::Plan plan;
    plan.points = {point};
    verify::LimitStore stored;
    stored.Set(verify::KeyOf(point), verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0});
    tavrel::app::TLimitsDialog dialog(plan, stored);
    auto* form = static_cast<QComboBox*>(dialog.Table->cellWidget(0, 1));
    EXPECT_EQ(dialog.Table->item(0, 2)->text(), QStringLiteral("0.1"));
    EXPECT_EQ(dialog.Table->item(0, 4)->text(), QString()) << "a relative limit shows no absolute number";
    form->setCurrentIndex(0);
    EXPECT_EQ(dialog.Table->item(0, 2)->text(), QString());
    dialog.Table->item(0, 4)->setText(QStringLiteral("0,001"));
    dialog.ButtonRemember->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.LabelError->text().contains(QStringLiteral("«Абсолютный»")))
        << dialog.LabelError->text().toStdString();
    EXPECT_EQ(dialog.Result(), stored);
    form->setCurrentIndex(2);
    dialog.ButtonRemember->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().Find(verify::KeyOf(point)), (verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.001}));
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class LimitsFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        OneVolt.Set(verify::RangeKey{1, verify::Layout::Registrator, 1, 0},
                    verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.001});
    }

    // Files beside limits.json other than itself: the damaged copies set aside.
    QStringList Aside() const {
        return QDir(Dir.path()).entryList({QStringLiteral("limits.json.damaged-*")}, QDir::Files);
    }

    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("limits.json"));
    verify::LimitStore OneVolt;
};

TEST_F(LimitsFile, AbsentIsEmptyAndSavedIsLoaded) {
    const auto none = LoadLimitsFile(Path);
    EXPECT_EQ(none.limits, verify::LimitStore());
    EXPECT_EQ(none.message, QString());
    EXPECT_EQ(SaveLimitsFile(Path, OneVolt), QString());
    const auto back = LoadLimitsFile(Path);
    EXPECT_EQ(back.limits, OneVolt);
    EXPECT_EQ(back.message, QString());
}

// A damaged file is kept byte for byte under another name, the engineer is told where, and the next
// «Запомнить» writes a fresh file beside it.
TEST_F(LimitsFile, DamagedIsSetAsideToldAndNeverOverwritten) {
    for (const QByteArray& damaged : {QByteArray("{\"limits\": [{\"channel\": 1"), QByteArray("[]"),
                                      QByteArray(R"({"limits": [{"channel": 2, "layout": "registrator",
                                                     "range": 100, "limit": {"absolute": 0.01}}]})")}) {
        SCOPED_TRACE(damaged.toStdString());
        for (const QString& name : Aside()) {
            ASSERT_TRUE(QFile::remove(Dir.filePath(name)));
        }
        Write(Path, damaged);
        const auto loaded = LoadLimitsFile(Path);
        EXPECT_EQ(loaded.limits, verify::LimitStore());
        const QStringList aside = Aside();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(loaded.message.contains(aside.front())) << loaded.message.toStdString();
        EXPECT_EQ(Contents(Dir.filePath(aside.front())), damaged);
        EXPECT_FALSE(QFile::exists(Path));
        EXPECT_EQ(SaveLimitsFile(Path, OneVolt), QString());
        EXPECT_EQ(LoadLimitsFile(Path).limits, OneVolt);
        EXPECT_EQ(Contents(Dir.filePath(aside.front())), damaged);
    }
}

// Damaged after it was loaded (edited by hand while the tool runs): «Запомнить» sets it aside, says so, and
// writes; the earlier copy set aside keeps its own name.
TEST_F(LimitsFile, DamagedBeforeASaveIsSetAsideFirst) {
    Write(Path, "not json");
    (void)LoadLimitsFile(Path);
    Write(Path, "also not json");
    const QString message = SaveLimitsFile(Path, OneVolt);
    EXPECT_TRUE(message.contains(QStringLiteral("повреждён"))) << message.toStdString();
    const QStringList aside = Aside();
    ASSERT_EQ(aside.size(), 2);
    QStringList contents;
    for (const QString& name : aside) {
        contents << QString::fromUtf8(Contents(Dir.filePath(name)));
    }
    contents.sort();
    EXPECT_EQ(contents, QStringList({QStringLiteral("also not json"), QStringLiteral("not json")}));
    EXPECT_EQ(LoadLimitsFile(Path).limits, OneVolt);
}

}  // namespace
