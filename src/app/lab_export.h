#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/protocol_pdf.h"
#include "journal/journal.h"
#include "verify/arshin_export.h"

class QObject;

// The protocol a lab issues and its export to the Federal fund, both made from the journal's record alone, so
// that the same session gives the same files whenever they are made.
namespace tavrel::app {

struct LabDocument {
    ProtocolDocument protocol;
    std::optional<verify::ExportSource> source;  // none for a session without the lab's record
    std::string number;                          // the protocol number; empty until issued
};
// Empty and the reason in `error` when the stored plan, record or standards cannot be read.
std::optional<LabDocument> LabDocumentOf(const journal::StoredSession& stored, QString& error);

// A finished session's protocol with its number, issued now when it has none (the year of the verification).
std::optional<LabDocument> IssueProtocolDocument(journal::Journal& journal, std::int64_t session, QString& error);

// "Протокол 2026-0007.pdf"
std::string ProtocolFileName(const std::string& number);

// A protocol saved from the journal.
struct IssuedProtocol {
    ProtocolSave files;
    std::string number;  // empty when none was issued
    QString error;       // why the number or the digest was not recorded; empty when they were
    QString ErrorText() const;
};

// Issues the protocol of a finished session (an unfinished one is drawn without a number), writes its PDF and
// CSV, and records the PDF's SHA-256. Opens the journal itself, so that it can run on a worker thread.
IssuedProtocol SaveIssuedProtocol(const QString& journalPath, std::int64_t session, const QString& pdfPath);
void SaveIssuedProtocolLater(QObject* context, const QString& journalPath, std::int64_t session, const QString& pdfPath,
                             std::function<void(const IssuedProtocol&)> done);

struct ArshinRequest {
    // These sessions; when empty, every finished session never exported whose date is between the two.
    std::vector<std::int64_t> sessions;
    std::string dateFrom;  // "YYYY-MM-DD", inclusive; empty: open
    std::string dateTo;
    bool embedProtocols = false;  // each issued protocol, drawn again; it must be the file issued
    QString path;                 // the XML file written
    std::string exportedAt;       // "YYYY-MM-DD HH:MM:SS", kept with each session exported
};

struct ArshinOutcome {
    QString error;                       // empty when the file is written and the sessions marked
    std::vector<std::int64_t> exported;  // the sessions in the file
};

// Every session checked first: one that cannot be exported is named with its reasons, and nothing is written.
// Then each gets its protocol number, the file is written whole, and the journal marks the sessions exported.
// Opens the journal itself, so that it can run on a worker thread.
ArshinOutcome ExportToArshinFile(const QString& journalPath, const ArshinRequest& request);
void ExportToArshinFileLater(QObject* context, const QString& journalPath, ArshinRequest request,
                             std::function<void(const ArshinOutcome&)> done);

}  // namespace tavrel::app
