/*
 * Registers any .ttf files from a "fonts" folder beside the executable with Qt's font database,
 * then builds the two fonts the windows use. Each is requested by family name, and the system font
 * of a matching kind is used when that family is unknown. The caller sets a pixel height.
 */
#include "app/app_fonts.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace tavrel::app {

namespace {

QFont Pick(const QString& family, QFontDatabase::SystemFont fallback, QFont::StyleHint hint, int pixelHeight) {
    // The style hint is set on the fallback too, so Qt's substitution still looks for the right
    // kind of face.
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
    font.setStyleHint(hint);
    // The height is clamped to at least 1 pixel, so 0 or a negative height gives a 1-pixel font.
    font.setPixelSize(std::max(1, pixelHeight));
    return font;
}

}  // namespace

void TAppFonts::AddFontsBesideProgram() {
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        QFontDatabase::addApplicationFont(folder.filePath(name));
    }
}

QFont TAppFonts::UiFont(int pixelHeight) {
    return Pick(QStringLiteral("DejaVu Sans"), QFontDatabase::GeneralFont, QFont::SansSerif, pixelHeight);
}

QFont TAppFonts::ValueFont(int pixelHeight) {
    QFont font = Pick(QStringLiteral("Liberation Mono"), QFontDatabase::FixedFont, QFont::TypeWriter, pixelHeight);
    // Fixed pitch is set explicitly, so it also holds when the family fell back to the system
    // fixed font.
    font.setFixedPitch(true);
    font.setBold(true);
    return font;
}

}  // namespace tavrel::app
