/*
 * Loads and saves the limit store kept in a JSON file, so that a damaged file is never lost or
 * overwritten unnoticed. ReadStore parses the file within a size cap. SetAside renames an
 * unreadable file under a timestamped name. Both load and save call these before touching the
 * file, and any message for the engineer comes back as text.
 */
#include "app/limits_file.h"

#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tavrel::app {

namespace {

// Far above any store of the instrument's ranges; a larger file is damaged and is not read whole.
constexpr qint64 kMaxLimitsBytes = 1024 * 1024;

// The store in the file, or empty and why it is none.
std::optional<verify::LimitStore> ReadStore(const QString& path, QString& why) {
    QFile file(path);
    // The size is checked before opening. A file that does not exist reports size 0 and then fails
    // to open with its own error.
    if (file.size() > kMaxLimitsBytes) {
        why = QStringLiteral("файл больше 1 МБ");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    // At most the cap is read, even though the size was checked just above.
    const QByteArray text = file.read(kMaxLimitsBytes);
    std::string error;
    auto store =
        verify::LimitStore::FromJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), &error);
    if (!store) {
        why = QString::fromStdString(error);
    }
    return store;
}

// Renames the damaged file beside itself under a name not taken yet; false and the message when it cannot.
bool SetAside(const QString& path, const QString& why, QString& message) {
    // The name carries the current time to the second. When that name is taken, -2, -3 and so on
    // are appended until a free name is found.
    const QString stem =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFile::exists(aside); ++n) {
        aside = stem + QLatin1Char('-') + QString::number(n);
    }
    QFile file(path);
    if (!file.rename(aside)) {
        message = QStringLiteral(
                      "Файл пределов «%1» повреждён (%2), и его не удалось отложить: %3. Новые пределы "
                      "не запишутся, пока файл не исправлен или не убран.")
                      .arg(path, why, file.errorString());
        return false;
    }
    message = QStringLiteral("Файл пределов «%1» повреждён (%2). Он сохранён как «%3»; введите пределы заново.")
                  .arg(path, why, QFileInfo(aside).fileName());
    return true;
}

}  // namespace

TLimitsLoaded LoadLimitsFile(const QString& path) {
    TLimitsLoaded loaded;
    // No file at all gives an empty store and no message.
    if (!QFile::exists(path)) {
        return loaded;
    }
    QString why;
    if (auto store = ReadStore(path, why)) {
        loaded.limits = std::move(*store);
        return loaded;
    }
    // The result is not needed here, because the message already says whether the file was set
    // aside.
    SetAside(path, why, loaded.message);
    return loaded;
}

QString SaveLimitsFile(const QString& path, const verify::LimitStore& limits) {
    QString setAside;
    QString why;
    // Saving stops without writing only when an existing file is unreadable and cannot be moved. A
    // readable file is simply replaced.
    if (QFile::exists(path) && !ReadStore(path, why) && !SetAside(path, why, setAside)) {
        return setAside;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile file(path);
    const std::string json = limits.ToJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(json.data(), static_cast<qint64>(json.size())) < 0 ||
        !file.commit()) {
        // Any set-aside note comes first, followed by the reason the write failed.
        return (setAside.isEmpty() ? QString() : setAside + QLatin1Char(' ')) +
               QStringLiteral("Пределы не сохранены до следующего сеанса: %1").arg(file.errorString());
    }
    return setAside;
}

}  // namespace tavrel::app
