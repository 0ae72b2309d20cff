#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

class QObject;

#include "verify/report.h"

namespace tavrel::app {

// What became of one file of a save.
struct SavedFile {
    QString path;
    QString error;  // empty when the file is whole at `path`; else the Russian reason, naming the file
};

// The two files of a protocol: the PDF and the CSV beside it.
struct ProtocolSave {
    SavedFile pdf;
    SavedFile csv;
    bool Ok() const;
    // Empty when both files were saved; else one line per file: why it was not saved, or that it was.
    QString ErrorText() const;
};

// Lays the protocol out on A4 landscape pages (the table needs the width) with "Страница N из M" at the
// foot of each page, as PDF bytes; empty when it could not be drawn.
QByteArray ProtocolPdf(const verify::ProtocolData& protocol);

// The protocol as the rich text both the PDF and the journal's read-only view show.
QString ProtocolHtml(const verify::ProtocolData& protocol);

// Each file is written to a temporary file beside `path`, checked, and renamed over `path` only when whole,
// so a failed save leaves the file that was there before untouched.
SavedFile WriteProtocolPdf(const verify::ProtocolData& protocol, const QString& path);
SavedFile WriteProtocolCsv(const verify::ProtocolData& protocol, const QString& path);

// The PDF at `pdfPath` and the CSV beside it (same name, .csv); each is saved or reported on its own.
ProtocolSave WriteProtocolFiles(const verify::ProtocolData& protocol, const QString& pdfPath);

// The same on a worker thread (a long protocol takes a good part of a second): `done` gets the result on
// `context`'s thread, and is not called once `context` is gone.
void WriteProtocolFilesLater(QObject* context, verify::ProtocolData protocol, const QString& pdfPath,
                             std::function<void(const ProtocolSave&)> done);

}  // namespace tavrel::app
