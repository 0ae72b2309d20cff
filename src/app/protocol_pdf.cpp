/*
 * Builds a verification protocol as HTML, renders it in memory into an A4 landscape PDF with a
 * page footer, and writes that PDF and a CSV table of the same points beside each other.
 * ProtocolHtml picks one of two layouts: the lab layout when the document carries one, otherwise a
 * simple table with an overall verdict. ProtocolPdf paginates the HTML, then replaces Qt's
 * creation date with the session's time so the bytes depend only on the document. WriteFileWhole
 * goes through QSaveFile and turns each failure into a readable reason. WriteProtocolFiles
 * collects one result per file plus the PDF's SHA-256, and WriteProtocolFilesLater hands that same
 * work to RunLater.
 */
#include "app/protocol_pdf.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <QTextDocument>

#include "app/run_later.h"
#include "verify/digest.h"

namespace tavrel::app {

namespace {

// Dots per inch given to the PDF writer; the page rectangle in pixels and the footer height are
// both derived from it.
constexpr int kResolution = 300;
// Footer height in points; at 300 dpi it reserves 18 * 300 / 72 = 75 pixels at the bottom of every
// page.
constexpr double kFooterPoints = 18;

QString Html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// Green only when the text equals the Pass verdict's text; any other non-empty text is red, and an
// empty verdict gives an empty cell.
QString VerdictCell(const std::string& verdict) {
    const verify::Verdict pass = verify::Verdict::Pass;
    const QString colour = verdict == verify::VerdictText(pass) ? QStringLiteral("#1b7a1b") : QStringLiteral("#c62828");
    return verdict.empty() ? QString() : QStringLiteral("<b style=\"color:%1\">%2</b>").arg(colour, Html(verdict));
}

// Returns the escaped value of the first field with this name, or an empty string when there is
// none.
QString FieldValue(const verify::ProtocolData& p, const std::string& name) {
    for (const auto& [field, value] : p.fields) {
        if (field == name) {
            return Html(value);
        }
    }
    return {};
}

// Why no temporary file could be made beside `path`.
QString OpenFailure(const QFileInfo& target, const QString& detail) {
    // Checks run in order: the path is a directory, then an existing read-only file, then the
    // folder; only the folder case appends the detail text.
    if (target.isDir()) {
        return QStringLiteral("это папка, а не файл");
    }
    if (target.exists() && !target.isWritable()) {
        return QStringLiteral("файл защищён от записи");
    }
    const QFileInfo folder(target.absolutePath());
    const QString name = QDir::toNativeSeparators(folder.absoluteFilePath());
    return (folder.isDir() ? QStringLiteral("в папку «%1» нельзя записать (%2)")
                           : QStringLiteral("папки «%1» нет (%2)"))
        .arg(name, detail);
}

}  // namespace

// Returns an empty string on success, otherwise the reason. QSaveFile writes to a temporary file
// and replaces the target only on commit, so any failure leaves an earlier file as it was.
QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    // A directory is refused before QSaveFile is opened on it, so the reason carries no detail
    // text.
    if (target.isDir()) {
        return OpenFailure(target, {});
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return OpenFailure(target, file.errorString());
    }
    // A write cut short (a full disk, a file-size limit) can leave no error behind and still commit: the size
    // on disk is the check that holds.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // Example: 1000 bytes asked, 600 on disk gives "записано 600 байт из 1000…", with the device's
    // error text added only when it has one.
    if (const qint64 size = file.size(); !written || size != bytes.size()) {
        return QStringLiteral("записано %1 байт из %2, возможно, на диске нет места%3")
            .arg(size)
            .arg(bytes.size())
            .arg(file.error() == QFileDevice::NoError ? QString() : QStringLiteral(" (%1)").arg(file.errorString()));
    }
    // Commit moves the temporary file onto the target; a target held open by another program can
    // make this step fail.
    if (!file.commit()) {
        return QStringLiteral("файл не удалось поставить на место, возможно, он открыт в другой программе (%1)")
            .arg(file.errorString());
    }
    return {};
}

namespace {

// The result for one file; a failure names the file and says whether an older one is still there.
SavedFile Saved(const QString& path, const QString& failed, const QString& reason) {
    // An empty reason means the file was written, and the result carries no error.
    if (reason.isEmpty()) {
        return {path, {}};
    }
    // Checked after a failed write that never committed, so any file found at the path is the
    // older one.
    const QString kept = QFileInfo(path).isFile() ? QStringLiteral(" Прежний файл не изменён.") : QString();
    return {path, QStringLiteral("%1 в файл «%2»: %3.%4").arg(failed, QDir::toNativeSeparators(path), reason, kept)};
}

// One two-column row per name/value pair, in the given order, both escaped.
QString FieldsHtml(const std::vector<std::pair<std::string, std::string>>& fields) {
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    for (const auto& [name, value] : fields) {
        html += QStringLiteral("<tr><td>%1:</td><td>&nbsp;<b>%2</b></td></tr>").arg(Html(name), Html(value));
    }
    return html + QStringLiteral("</table>");
}

// Header cells come from the columns list, but every row always gives twelve cells: ten values in
// fixed order, the coloured verdict, and the note.
QString PointsHtml(const verify::ProtocolData& p) {
    QString html = QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse\">"
        "<thead><tr>");
    for (const auto& column : p.columns) {
        html += QStringLiteral("<th bgcolor=\"#e8e8e8\">%1</th>").arg(Html(column));
    }
    html += QStringLiteral("</tr></thead>");
    for (const auto& r : p.rows) {
        html += QStringLiteral("<tr>");
        for (const std::string* cell : {&r.number, &r.channel, &r.layout, &r.range, &r.nominal, &r.mean, &r.deviation,
                                        &r.error, &r.errorPercent, &r.limit}) {
            html += QStringLiteral("<td align=\"center\">%1</td>").arg(Html(*cell));
        }
        html +=
            QStringLiteral("<td align=\"center\">%1</td><td>%2</td></tr>").arg(VerdictCell(r.verdict), Html(r.note));
    }
    return html + QStringLiteral("</table>");
}

// The protocol as a lab files it: its number, the instrument and the conditions, the stages, the points, the
// conclusion and the lines to sign.
QString LabHtml(const verify::LabProtocol& lab, const verify::ProtocolData& points) {
    QString html = QStringLiteral("<h2 align=\"center\">%1</h2>").arg(Html(lab.title));
    html += FieldsHtml(lab.fields);
    html += QStringLiteral(
        "<h3>Результаты поверки</h3>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse\">");
    for (const auto& [stage, result] : lab.stages) {
        html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(Html(stage), Html(result));
    }
    // The points' own verdict is the stage above: the protocol has one conclusion.
    html += QStringLiteral("</table><h3>Метрологические характеристики</h3>") + PointsHtml(points);
    html += QStringLiteral("<p style=\"font-size:12pt\"><b>%1</b></p>").arg(Html(lab.conclusion));
    for (const auto& line : lab.signatures) {
        html += QStringLiteral("<p><br>%1</p>").arg(Html(line));
    }
    return html;
}

// Qt writes the time of drawing as the document's creation date (and, outside PDF/A, no other varying value):
// the session's own time goes in its place, padded with blanks after the string so that every offset the
// cross-reference table holds stays valid. False when there is no such date to replace.
bool StampCreationDate(QByteArray& pdf, const std::string& createdAt) {
    // Keeps only the digits of createdAt behind "D:", the PDF date form; fourteen digits give the
    // 16 bytes the check below requires.
    const QByteArray key = "/CreationDate (";
    QByteArray date = "D:";
    for (const char c : createdAt) {
        if (c >= '0' && c <= '9') {
            date += c;
        }
    }
    const qsizetype open = pdf.indexOf(key);
    const qsizetype from = open + key.size();
    const qsizetype close = open < 0 ? -1 : pdf.indexOf(')', from);
    // Fails when the key or its closing parenthesis is missing, when the digit count is wrong, or
    // when the new date is longer than the old string.
    if (close < 0 || date.size() != 16 || date.size() > close - from) {
        return false;
    }
    // The span replaced includes the closing parenthesis, so the length is unchanged. Example: 22
    // bytes between the parentheses become the 16-byte date, ')', and 6 blanks, 23 bytes in place
    // of 23.
    pdf.replace(from, close - from + 1, date + ')' + QByteArray(close - from - date.size(), ' '));
    return true;
}

}  // namespace

QString ProtocolHtml(const ProtocolDocument& document) {
    const verify::ProtocolData& p = document.table;
    // A lab protocol replaces the simple layout completely; the title, fields and overall verdict
    // below are not used then.
    if (document.lab) {
        return LabHtml(*document.lab, p);
    }
    QString html = QStringLiteral("<h2 align=\"center\">%1</h2>").arg(Html(p.title));
    html += FieldsHtml(p.fields) + QStringLiteral("<p></p>") + PointsHtml(p);
    // Black is used when the overall verdict is neither Pass nor Fail.
    const QString overallColour = p.overall == verify::Verdict::Pass   ? QStringLiteral("#1b7a1b")
                                  : p.overall == verify::Verdict::Fail ? QStringLiteral("#c62828")
                                                                       : QStringLiteral("#000000");
    html += QStringLiteral("<p style=\"font-size:12pt\"><b style=\"color:%1\">%2</b></p>")
                .arg(overallColour, Html(p.overallText));
    // The signature line is filled from the field named "Поверитель", or stays blank after the
    // slash when that field is absent.
    html += QStringLiteral("<p><br>Поверитель: ____________________ / %1 /</p>").arg(FieldValue(p, "Поверитель"));
    return html;
}

bool ProtocolSave::Ok() const {
    return pdf.error.isEmpty() && csv.error.isEmpty();
}

// When either file failed, the text has one line per file, PDF first; a file that was written is
// named as saved.
QString ProtocolSave::ErrorText() const {
    if (Ok()) {
        return {};
    }
    QStringList lines;
    for (const SavedFile* file : {&pdf, &csv}) {
        lines << (file->error.isEmpty()
                      ? QStringLiteral("Сохранён файл «%1».").arg(QDir::toNativeSeparators(file->path))
                      : file->error);
    }
    return lines.join(QLatin1Char('\n'));
}

// Returns an empty array when painting cannot begin or end, or when a given session time cannot be
// stamped.
QByteArray ProtocolPdf(const ProtocolDocument& document) {
    const verify::ProtocolData& protocol = document.table;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setTitle(QString::fromStdString(document.lab ? document.lab->title : protocol.title));
    writer.setCreator(QStringLiteral("tavrel-check"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 12, 15, 12),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return {};
    }
    // The paint rectangle is taken in pixels at the writer's resolution, so the text document, the
    // painter and the footer share one unit.
    const QRectF page = writer.pageLayout().paintRectPixels(kResolution).toRectF();
    const double footer = kFooterPoints * kResolution / 72.0;
    const double bodyHeight = page.height() - footer;

    QTextDocument text;
    // Lays the text out with the writer's font metrics instead of the screen's, so pagination
    // matches what is drawn.
    text.documentLayout()->setPaintDevice(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(8);
    text.setDefaultFont(font);
    text.setHtml(ProtocolHtml(document));
    // The page height given here decides the page count: each page holds bodyHeight pixels of the
    // document.
    text.setPageSize(QSizeF(page.width(), bodyHeight));

    const int pages = text.pageCount();
    QFont footerFont = font;
    footerFont.setPointSizeF(8);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.save();
        // Shifting up by i * bodyHeight and drawing only that slice puts the document's page i at
        // the top. Example: i = 1 shows document y from bodyHeight to 2 * bodyHeight.
        painter.translate(0, -i * bodyHeight);
        text.drawContents(&painter, QRectF(0, i * bodyHeight, page.width(), bodyHeight));
        painter.restore();
        painter.setFont(footerFont);
        // The footer goes in the strip left under the body, aligned right and bottom, as "page n
        // of m".
        painter.drawText(QRectF(0, bodyHeight, page.width(), footer), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages));
    }
    if (!painter.end()) {
        return {};
    }
    QByteArray pdf = buffer.data();
    // Without a session time Qt's own date stays; with one that cannot be stamped the result is
    // empty, which WritePdf reports as a PDF that could not be built.
    return document.createdAt.empty() || StampCreationDate(pdf, document.createdAt) ? pdf : QByteArray();
}

namespace {

SavedFile WritePdf(const QByteArray& pdf, const QString& path) {
    // The writer reports no error of its own: a PDF cut short lacks its header or its closing marker.
    const bool whole = pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF");
    return Saved(path, QStringLiteral("Протокол (PDF) не сохранён"),
                 whole ? WriteFileWhole(path, pdf) : QStringLiteral("PDF не удалось построить"));
}

}  // namespace

SavedFile WriteProtocolPdf(const ProtocolDocument& protocol, const QString& path) {
    return WritePdf(ProtocolPdf(protocol), path);
}

SavedFile WriteProtocolCsv(const verify::ProtocolData& protocol, const QString& path) {
    const std::string csv = verify::ProtocolCsv(protocol);
    return Saved(path, QStringLiteral("Таблица (CSV) не сохранена"),
                 WriteFileWhole(path, QByteArray(csv.data(), static_cast<qsizetype>(csv.size()))));
}

std::string Sha256Of(const QByteArray& bytes) {
    return verify::Sha256Hex(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The PDF is built once, and the bytes written are the bytes hashed. The CSV takes the same folder
// and complete base name, e.g. "a/p.v1.pdf" gives "a/p.v1.csv".
ProtocolSave WriteProtocolFiles(const ProtocolDocument& protocol, const QString& pdfPath) {
    const QFileInfo info(pdfPath);
    const QString csvPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
    const QByteArray pdf = ProtocolPdf(protocol);
    // The CSV is written whatever happened to the PDF; the hash is set only when the PDF was
    // saved.
    ProtocolSave saved{WritePdf(pdf, pdfPath), WriteProtocolCsv(protocol.table, csvPath), {}};
    if (saved.pdf.error.isEmpty()) {
        saved.pdfSha256 = Sha256Of(pdf);
    }
    return saved;
}

void WriteProtocolFilesLater(QObject* context, ProtocolDocument protocol, const QString& pdfPath,
                             std::function<void(const ProtocolSave&)> done) {
    // The protocol is moved into the task, which owns its own copy; done receives the result of
    // WriteProtocolFiles.
    RunLater<ProtocolSave>(
        context, [protocol = std::move(protocol), pdfPath] { return WriteProtocolFiles(protocol, pdfPath); },
        std::move(done));
}

}  // namespace tavrel::app
