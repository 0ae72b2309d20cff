#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

class QObject;

#include "verify/lab_protocol.h"
#include "verify/report.h"

namespace tavrel::app {

// What became of one file of a save.
struct SavedFile {
    QString path;
    QString error;  // empty when the file is whole at `path`; else the Russian reason, naming the file
};

// Everything a protocol shows: the table of points and, for a session with the lab's record, the lab's part.
struct ProtocolDocument {
    verify::ProtocolData table;
    std::optional<verify::LabProtocol> lab;
    // "YYYY-MM-DD HH:MM:SS", the PDF's creation date (the session's finish), so that the same session gives the
    // same bytes; empty: the time it is drawn.
    std::string createdAt;
};

// The two files of a protocol: the PDF and the CSV beside it.
struct ProtocolSave {
    SavedFile pdf;
    SavedFile csv;
    std::string pdfSha256;  // of the PDF as saved; empty when it was not
    bool Ok() const;
    // Empty when both files were saved; else one line per file: why it was not saved, or that it was.
    QString ErrorText() const;
};

// The SHA-256 of a file's bytes, as the journal keeps it (hex).
std::string Sha256Of(const QByteArray& bytes);

// Lays the protocol out on A4 landscape pages (the table needs the width) with "Страница N из M" at the
// foot of each page, as PDF bytes; empty when it could not be drawn. The same document gives the same bytes.
QByteArray ProtocolPdf(const ProtocolDocument& protocol);

// The protocol as the rich text both the PDF and the journal's read-only view show.
QString ProtocolHtml(const ProtocolDocument& protocol);

// Writes `bytes` to a temporary file beside `path` and renames it over `path` only when it holds all of them,
// so a failed write leaves the file that was there before untouched; empty or the Russian reason.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);

// Each file is written as WriteFileWhole does.
SavedFile WriteProtocolPdf(const ProtocolDocument& protocol, const QString& path);
SavedFile WriteProtocolCsv(const verify::ProtocolData& protocol, const QString& path);

// The PDF at `pdfPath` and the CSV of its table beside it (same name, .csv), each written as WriteFileWhole
// does and saved or reported on its own.
ProtocolSave WriteProtocolFiles(const ProtocolDocument& protocol, const QString& pdfPath);

// The same on a worker thread (a long protocol takes a good part of a second): `done` gets the result on
// `context`'s thread, and is not called once `context` is gone.
void WriteProtocolFilesLater(QObject* context, ProtocolDocument protocol, const QString& pdfPath,
                             std::function<void(const ProtocolSave&)> done);

}  // namespace tavrel::app
