// Saving the protocol's two files: each is written whole beside its target and renamed over it, or the
// failure is reported by file and the file that was there before stays as it was.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/protocol_pdf.h"
#include "protocol_sample.h"

namespace {

namespace verify = tavrel::verify;
using tavrel::app::ProtocolSave;

const QByteArray kYesterday = "%PDF- yesterday's good protocol %%EOF";

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray CsvOf(const verify::ProtocolData& protocol) {
    return QByteArray::fromStdString(verify::ProtocolCsv(protocol));
}

bool IsWholePdf(const QByteArray& bytes) {
    return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
}

// Everything in `folder`, hidden files too: a save leaves no temporary file behind.
QStringList Names(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class ProtocolFiles : public testing::Test {
  protected:
    QTemporaryDir Dir;
    const verify::ProtocolData Protocol = tavrel::test::SampleProtocol(12);

    QString Path(const QString& name) const { return Dir.filePath(name); }
};

TEST_F(ProtocolFiles, Save_ReplacesOldFilesWithWholeOnesAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(Write(Path("p.pdf"), kYesterday) && Write(Path("p.csv"), kYesterday));
    const ProtocolSave saved = tavrel::app::WriteProtocolFiles({Protocol, {}, {}}, Path("p.pdf"));
    EXPECT_TRUE(saved.Ok()) << saved.ErrorText().toStdString();
    EXPECT_EQ(saved.ErrorText(), QString());
    EXPECT_EQ(saved.pdf.path, Path("p.pdf"));
    EXPECT_EQ(saved.csv.path, Path("p.csv"));
    const QByteArray pdf = Read(Path("p.pdf"));
    EXPECT_TRUE(IsWholePdf(pdf) && pdf != kYesterday) << pdf.left(40).toStdString();
    EXPECT_EQ(Read(Path("p.csv")), CsvOf(Protocol));
    EXPECT_EQ(Names(Dir.path()), QStringList({"p.csv", "p.pdf"}));
}

// ---- Targets that cannot be written ----------------------------------------------------------------------

struct TargetCase {
    const char* name;
    // Makes the obstacle in the test folder and returns the PDF path to save to.
    std::function<QString(const QString& folder)> prepare;
    const char* pdfReason;  // empty: the PDF is saved
    const char* csvReason;  // empty: the CSV is saved
    bool permissionBits;    // the obstacle is a permission, which root does not obey
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableTarget : public ProtocolFiles, public testing::WithParamInterface<TargetCase> {
  protected:
    void TearDown() override {
        // Give the folder back its write bits so that it can be removed.
        for (const QString& name : Names(Dir.path())) {
            QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Checks a file that failed: `reason` and its path in the message, the old content (if there was a
    // file) left as it was.
    static void ExpectFailed(const tavrel::app::SavedFile& file, const char* reason, const QByteArray& before) {
        SCOPED_TRACE(file.path.toStdString());
        EXPECT_TRUE(file.error.contains(QString::fromUtf8(reason))) << file.error.toStdString();
        EXPECT_TRUE(file.error.contains(QDir::toNativeSeparators(file.path))) << file.error.toStdString();
        if (!before.isEmpty()) {
            EXPECT_EQ(Read(file.path), before);
            EXPECT_TRUE(file.error.contains(QStringLiteral("Прежний файл не изменён"))) << file.error.toStdString();
        }
    }
};

TEST_P(UnwritableTarget, EachFileReportedOnItsOwnAndOldFilesKept) {
    if (GetParam().permissionBits && geteuid() == 0) {
        GTEST_SKIP() << "root writes whatever the permission bits say; the file-size-limit cases below keep a "
                        "failing write covered under root";
    }
    const QString pdfPath = GetParam().prepare(Dir.path());
    const QString csvPath = QFileInfo(pdfPath).dir().filePath(QStringLiteral("p.csv"));
    const QByteArray pdfBefore = QFileInfo(pdfPath).isFile() ? Read(pdfPath) : QByteArray();
    const QByteArray csvBefore = QFileInfo(csvPath).isFile() ? Read(csvPath) : QByteArray();

    const ProtocolSave saved = tavrel::app::WriteProtocolFiles({Protocol, {}, {}}, pdfPath);
    EXPECT_FALSE(saved.Ok());
    if (*GetParam().pdfReason) {
        ExpectFailed(saved.pdf, GetParam().pdfReason, pdfBefore);
    } else {
        EXPECT_EQ(saved.pdf.error, QString());
        EXPECT_TRUE(IsWholePdf(Read(pdfPath)));
    }
    if (*GetParam().csvReason) {
        ExpectFailed(saved.csv, GetParam().csvReason, csvBefore);
    } else {
        EXPECT_EQ(saved.csv.error, QString());
        EXPECT_EQ(Read(csvPath), CsvOf(Protocol));
    }
    // The message names every file: what failed and what was saved.
    const QStringList lines = saved.ErrorText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << saved.ErrorText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(*GetParam().pdfReason ? QStringLiteral("Протокол (PDF) не сохранён")
                                                          : QStringLiteral("Сохранён файл")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(*GetParam().csvReason ? QStringLiteral("Таблица (CSV) не сохранена")
                                                          : QStringLiteral("Сохранён файл")))
        << lines[1].toStdString();
}

QString ReadOnlyFolderWithOldFiles(const QString& folder) {
    const QString inner = QDir(folder).filePath(QStringLiteral("read-only"));
    QDir().mkpath(inner);
    Write(QDir(inner).filePath(QStringLiteral("p.pdf")), kYesterday);
    Write(QDir(inner).filePath(QStringLiteral("p.csv")), kYesterday);
    QFile::setPermissions(inner, QFile::ReadOwner | QFile::ExeOwner);
    return QDir(inner).filePath(QStringLiteral("p.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableTarget,
                         testing::Values(TargetCase{"DirectoryAsTarget",
                                                    [](const QString& folder) {
                                                        QDir(folder).mkdir(QStringLiteral("p.pdf"));
                                                        return QDir(folder).filePath(QStringLiteral("p.pdf"));
                                                    },
                                                    "это папка, а не файл", "", false},
                                         TargetCase{"MissingFolder",
                                                    [](const QString& folder) {
                                                        return QDir(folder).filePath(QStringLiteral("нет/p.pdf"));
                                                    },
                                                    "папки «", "папки «", false},
                                         TargetCase{"FolderIsAFile",
                                                    [](const QString& folder) {
                                                        Write(QDir(folder).filePath(QStringLiteral("file")), "x");
                                                        return QDir(folder).filePath(QStringLiteral("file/p.pdf"));
                                                    },
                                                    "папки «", "папки «", false},
                                         TargetCase{"ReadOnlyFolder", ReadOnlyFolderWithOldFiles, "нельзя записать",
                                                    "нельзя записать", true},
                                         TargetCase{"ReadOnlyPdf",
                                                    [](const QString& folder) {
                                                        const QString pdf =
                                                            QDir(folder).filePath(QStringLiteral("p.pdf"));
                                                        Write(pdf, kYesterday);
                                                        QFile::setPermissions(pdf, QFile::ReadOwner);
                                                        return pdf;
                                                    },
                                                    "файл защищён от записи", "", true}),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- A write that fails part-way (a full disk) -----------------------------------------------------------

// Under a file-size limit every write past it fails as on a full disk, for root too. Runs in a child
// process (the limit would bind the test runner); the child saves over yesterday's files, checks what is on
// disk, prints the message and what it found wrong, and exits with 0 only when all is as expected.
[[noreturn]] void SaveUnderFileSizeLimit(rlim_t limit, const verify::ProtocolData& protocol, const QString& folder,
                                         bool csvFits) {
    const QString pdfPath = QDir(folder).filePath(QStringLiteral("p.pdf"));
    const QString csvPath = QDir(folder).filePath(QStringLiteral("p.csv"));
    const rlimit size{limit, limit};
    if (!Write(pdfPath, kYesterday) || !Write(csvPath, kYesterday) || setrlimit(RLIMIT_FSIZE, &size) != 0) {
        std::fputs("could not prepare the child\n", stderr);
        std::_Exit(2);
    }
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing us
    const ProtocolSave saved = tavrel::app::WriteProtocolFiles({protocol, {}, {}}, pdfPath);
    std::fprintf(stderr, "%s\n", saved.ErrorText().toUtf8().constData());
    const QByteArray csvNow = Read(csvPath);
    const bool pdfKept = !saved.pdf.error.isEmpty() && Read(pdfPath) == kYesterday;
    const bool csvRight = csvFits ? saved.csv.error.isEmpty() && csvNow == CsvOf(protocol)
                                  : !saved.csv.error.isEmpty() && csvNow == kYesterday;
    const bool clean = Names(folder) == QStringList({"p.csv", "p.pdf"});
    std::fprintf(stderr, "pdf kept: %d, csv as expected: %d, no temporary file left: %d\n", pdfKept, csvRight, clean);
    QDir(folder).removeRecursively();  // _Exit runs no destructor, the test folder's neither
    std::_Exit(pdfKept && csvRight && clean ? 0 : 1);
}

struct LimitCase {
    const char* name;
    bool csvFits;  // the limit lies between the CSV's size and the PDF's; else below both
    const char* message;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class FileSizeLimit : public ProtocolFiles, public testing::WithParamInterface<LimitCase> {};

TEST_P(FileSizeLimit, FailedWriteLeavesYesterdaysFileAndSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pdfSize = static_cast<rlim_t>(tavrel::app::ProtocolPdf({Protocol, {}, {}}).size());
    const auto csvSize = static_cast<rlim_t>(CsvOf(Protocol).size());
    ASSERT_LT(csvSize, pdfSize);
    const rlim_t limit = GetParam().csvFits ? (csvSize + pdfSize) / 2 : csvSize / 2;
    EXPECT_EXIT(SaveUnderFileSizeLimit(limit, Protocol, Dir.path(), GetParam().csvFits), testing::ExitedWithCode(0),
                GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    testing::Values(LimitCase{"BothTooLarge", false,
                              "Протокол \\(PDF\\) не сохранён в файл «.*p\\.pdf»: записано [0-9]+ байт из [0-9]+.*"
                              "Прежний файл не изменён\\.\nТаблица \\(CSV\\) не сохранена в файл «.*p\\.csv»"},
                    LimitCase{"OnlyThePdfTooLarge", true,
                              "Протокол \\(PDF\\) не сохранён в файл «.*p\\.pdf».*"
                              "Прежний файл не изменён\\.\nСохранён файл «.*p\\.csv»\\."}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
