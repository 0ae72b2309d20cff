/*
 * Builds the protocol documents of journal sessions, issues their protocol numbers, saves them as
 * files and exports finished sessions to an Arshin XML file. LabDocumentOf turns a stored session
 * into the plain protocol and, when it has a lab record, the lab protocol with its export source;
 * IssueProtocolDocument first gives a finished session a number. The export checks every session
 * before issuing anything, writes the file whole and only then marks the sessions exported. The
 * Later variants hand the same work and a callback to RunLater, each opening the journal by path.
 */
#include "app/lab_export.h"

#include <algorithm>
#include <string_view>

#include <QDir>
#include <QStringList>

#include "app/journal_record_store.h"
#include "app/run_later.h"
#include "app/ui_support.h"
#include "app/verification_dialogs.h"
#include "verify/civil_date.h"
#include "verify/lab_protocol.h"
#include "verify/lab_record.h"
#include "verify/reference_standard.h"

namespace tavrel::app {

namespace {

// The year a protocol number counts in: the verification's, or the finish's without a record.
int ProtocolYear(const journal::StoredSession& stored) {
    // The record's date wins; without it, the first ten characters of finishedAt are read as an
    // ISO date, and when neither parses, the year of a default-built CivilDate is used.
    const auto record = verify::SessionRecordFromJson(stored.header.record, nullptr);
    if (const auto day = record ? verify::ParseIsoDate(record->date) : std::nullopt) {
        return day->year;
    }
    return verify::ParseIsoDate(stored.finishedAt.substr(0, 10)).value_or(verify::CivilDate{}).year;
}

// Fails with the reason LabOf gave; otherwise the standards are moved out of the lab record, the
// header fields copied and the given verdict set for the points.
std::optional<verify::ExportSource> SourceOf(const journal::StoredSession& stored, verify::Verdict points,
                                             QString& error) {
    std::string why;
    auto lab = LabOf(stored, why);
    if (!lab) {
        error = QStringLiteral("Запись лаборатории о сеансе или её эталоны не прочитаны: %1").arg(Q(why));
        return std::nullopt;
    }
    verify::ExportSource s;
    for (verify::SessionStandard& used : lab->standards) {
        s.standards.push_back(std::move(used.standard));
    }
    s.serial = stored.header.serial;
    s.production = stored.header.production;
    s.firmware = stored.header.firmware;
    s.metrologist = stored.header.operatorName;
    s.record = std::move(lab->record);
    s.points = points;
    s.protocolNumber = stored.protocolNumber;
    return s;
}

QString Lines(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) {
        text << Q(line);
    }
    return text.join(QLatin1Char('\n'));
}

// "Зав. № 1234 (сеанс 7): …" for a session that cannot take part.
std::string Named(const journal::StoredSession& stored, const QString& reason) {
    return "Зав. № " + stored.header.serial + " (сеанс " + std::to_string(stored.id) + "): " + reason.toStdString();
}

// The sessions the request names, or those the journal finds for it, oldest first.
journal::Result<std::vector<std::int64_t>> RequestedSessions(const journal::Journal& journal,
                                                             const ArshinRequest& request) {
    // Named sessions are taken as given, in the request's order; otherwise the journal's export
    // search over the date range, capped at 100000, is sorted by id.
    if (!request.sessions.empty()) {
        return request.sessions;
    }
    journal::SearchQuery query;
    query.dateFrom = request.dateFrom;
    query.dateTo = request.dateTo;
    query.forExport = true;
    query.limit = 100000;
    auto found = journal.Search(query);
    if (!found) {
        return journal::Error{found.error()};
    }
    std::vector<std::int64_t> ids;
    for (const journal::SessionSummary& s : found.value()) {
        ids.push_back(s.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The export's sources as the journal holds them, without protocol numbers; every reason one cannot be made.
std::vector<verify::ExportSource> Sources(const journal::Journal& journal, const std::vector<std::int64_t>& ids,
                                          std::vector<std::string>& problems) {
    std::vector<verify::ExportSource> sources;
    for (const std::int64_t id : ids) {
        auto stored = journal.Load(id);
        if (!stored) {
            problems.push_back(stored.error());
            continue;
        }
        QString error;
        auto document = LabDocumentOf(stored.value(), error);
        // An unfinished session's reason replaces any error LabDocumentOf gave; a finished one
        // with no lab record has a document but no source.
        if (!stored.value().finished()) {
            error = QStringLiteral("сеанс не завершён, выгружаются только завершённые.");
        } else if (document && !document->source) {
            error = QStringLiteral("у сеанса нет записи лаборатории (вид поверки, владелец, условия, этапы).");
        }
        if (!error.isEmpty()) {
            problems.push_back(Named(stored.value(), error));
        } else {
            sources.push_back(std::move(*document->source));
        }
    }
    return sources;
}

// The session's source with its protocol issued and, when asked, embedded: the PDF drawn again must be the one
// whose digest the journal keeps (recorded now when none was).
std::optional<verify::ExportSource> IssuedSource(journal::Journal& journal, std::int64_t id, bool embed,
                                                 std::vector<std::string>& problems) {
    QString error;
    // Issuing gives the session a protocol number when it is finished and has none.
    auto document = IssueProtocolDocument(journal, id, error);
    if (!document || !document->source) {
        problems.push_back("Сеанс " + std::to_string(id) + ": " + error.toStdString());
        return std::nullopt;
    }
    verify::ExportSource& source = *document->source;
    // Without embedding, the source goes as it is.
    if (!embed) {
        return source;
    }
    const QByteArray pdf = ProtocolPdf(document->protocol);
    const std::string digest = Sha256Of(pdf);
    auto stored = journal.Load(id);
    const std::string issued = stored ? stored.value().protocolSha256 : std::string();
    // A digest already recorded must match the rebuilt PDF, and an empty PDF is refused; with no
    // digest yet, the rebuilt one becomes the issued one.
    if (pdf.isEmpty() || (!issued.empty() && issued != digest)) {
        problems.push_back("Зав. № " + source.serial + ", протокол № " + source.protocolNumber +
                           ": протокол, построенный заново, отличается от выданного (SHA-256 " + issued +
                           "), вложить его нельзя. Выгрузите без вложения протоколов.");
        return std::nullopt;
    }
    // The digest is recorded even when it equals the stored one.
    if (auto recorded = journal.RecordProtocolDigest(id, digest); !recorded) {
        problems.push_back(recorded.error());
        return std::nullopt;
    }
    source.protocol = verify::EmbeddedProtocol{ProtocolFileName(source.protocolNumber), pdf.toStdString()};
    return source;
}

}  // namespace

// Without a lab record only the plain protocol is built, its number added to the title; with one,
// the export source takes the table's overall verdict and the lab protocol is built from it.
std::optional<LabDocument> LabDocumentOf(const journal::StoredSession& stored, QString& error) {
    const auto sequence = SequenceOf(stored, error);
    if (!sequence) {
        return std::nullopt;
    }
    LabDocument d;
    d.protocol.table = verify::BuildProtocol(InfoOf(stored.header), *sequence);
    d.protocol.createdAt = stored.finishedAt;
    d.number = stored.protocolNumber;
    if (stored.header.record.empty()) {
        if (!stored.protocolNumber.empty()) {
            d.protocol.table.title += " № " + stored.protocolNumber;
        }
        return d;
    }
    d.source = SourceOf(stored, d.protocol.table.overall, error);
    if (!d.source) {
        return std::nullopt;
    }
    d.protocol.lab = verify::BuildLabProtocol(*d.source);
    return d;
}

std::optional<LabDocument> IssueProtocolDocument(journal::Journal& journal, std::int64_t session, QString& error) {
    auto stored = journal.Load(session);
    if (!stored) {
        error = Q(stored.error());
        return std::nullopt;
    }
    // Only a finished session without a number gets one, counted in ProtocolYear's year; the new
    // number also goes into the loaded copy so the document carries it.
    if (stored.value().finished() && stored.value().protocolNumber.empty()) {
        auto issued = journal.IssueProtocol(session, ProtocolYear(stored.value()));
        if (!issued) {
            error = Q(issued.error());
            return std::nullopt;
        }
        stored.value().protocolNumber = issued.value();
    }
    return LabDocumentOf(stored.value(), error);
}

std::string ProtocolFileName(const std::string& number) {
    return "Протокол " + number + ".pdf";
}

QString IssuedProtocol::ErrorText() const {
    // With both texts, the file error comes first, then a newline and the journal error; otherwise
    // whichever is not empty.
    const QString saved = files.ErrorText();
    return error.isEmpty() ? saved : saved.isEmpty() ? error : saved + QLatin1Char('\n') + error;
}

IssuedProtocol SaveIssuedProtocol(const QString& journalPath, std::int64_t session, const QString& pdfPath) {
    IssuedProtocol out;
    // Opens its own journal from the path, so the task in SaveIssuedProtocolLater captures only
    // values.
    auto opened = journal::Journal::Open(journalPath.toStdString());
    if (!opened) {
        out.error = Q(opened.error());
        return out;
    }
    journal::Journal& journal = *opened.value();
    const auto document = IssueProtocolDocument(journal, session, out.error);
    if (!document) {
        return out;
    }
    out.files = WriteProtocolFiles(document->protocol, pdfPath);
    out.number = document->number;
    // The digest is recorded only for a numbered protocol whose PDF was written; when recording
    // fails, the written files stay and the error is reported.
    if (!out.number.empty() && !out.files.pdfSha256.empty()) {
        if (auto recorded = journal.RecordProtocolDigest(session, out.files.pdfSha256); !recorded) {
            out.error = Q(recorded.error());
        }
    }
    return out;
}

void SaveIssuedProtocolLater(QObject* context, const QString& journalPath, std::int64_t session, const QString& pdfPath,
                             std::function<void(const IssuedProtocol&)> done) {
    RunLater<IssuedProtocol>(
        context, [journalPath, session, pdfPath] { return SaveIssuedProtocol(journalPath, session, pdfPath); },
        std::move(done));
}

ArshinOutcome ExportToArshinFile(const QString& journalPath, const ArshinRequest& request) {
    ArshinOutcome out;
    auto opened = journal::Journal::Open(journalPath.toStdString());
    if (!opened) {
        out.error = Q(opened.error());
        return out;
    }
    journal::Journal& journal = *opened.value();
    auto ids = RequestedSessions(journal, request);
    // No ids at all is an error as well: either the search failed or it found nothing.
    if (!ids || ids.value().empty()) {
        out.error =
            ids ? QStringLiteral("Нет завершённых сеансов, не выгруженных раньше, за эти даты.") : Q(ids.error());
        return out;
    }
    std::vector<std::string> problems;
    const std::vector<verify::ExportSource> readable = Sources(journal, ids.value(), problems);
    // A first ExportToArshin over the sources as they are finds problems before any protocol
    // number is issued; its XML is not used.
    const auto checked = readable.empty() ? verify::ArshinExport{} : verify::ExportToArshin(readable);
    problems.insert(problems.end(), checked.problems.begin(), checked.problems.end());
    std::vector<verify::ExportSource> sources;
    // Protocols are issued only when no problem was found, so an export that will not be written
    // issues none.
    for (const std::int64_t id : problems.empty() ? ids.value() : std::vector<std::int64_t>{}) {
        if (auto source = IssuedSource(journal, id, request.embedProtocols, problems)) {
            sources.push_back(std::move(*source));
        }
    }
    // The final export uses the issued sources, with their protocol numbers and, when asked,
    // embedded PDFs.
    const auto exported = problems.empty() ? verify::ExportToArshin(sources) : verify::ArshinExport{};
    problems.insert(problems.end(), exported.problems.begin(), exported.problems.end());
    if (!problems.empty()) {
        out.error = QStringLiteral("Выгрузка не записана:\n") + Lines(problems);
        return out;
    }
    if (const QString failed = WriteFileWhole(request.path, QByteArray::fromStdString(exported.xml));
        !failed.isEmpty()) {
        out.error =
            QStringLiteral("Выгрузка не записана в файл «%1»: %2.").arg(QDir::toNativeSeparators(request.path), failed);
        return out;
    }
    // Sessions are marked only after the file is written; when marking fails the file stays and
    // the error says so.
    if (auto marked = journal.MarkExported(ids.value(), request.exportedAt, request.path.toStdString()); !marked) {
        out.error = QStringLiteral("Файл выгрузки записан, но отметка о выгрузке в журнал не внесена: %1")
                        .arg(Q(marked.error()));
        return out;
    }
    out.exported = std::move(ids.value());
    return out;
}

void ExportToArshinFileLater(QObject* context, const QString& journalPath, ArshinRequest request,
                             std::function<void(const ArshinOutcome&)> done) {
    // The request is moved into the task, which runs ExportToArshinFile with its own journal.
    RunLater<ArshinOutcome>(
        context, [journalPath, request = std::move(request)] { return ExportToArshinFile(journalPath, request); },
        std::move(done));
}

}  // namespace tavrel::app
