/*
 * Small functions linking the windows to the support classes: UTF-8 text conversion, the two
 * fonts, pictures from resources, a picture opened at full size, the row-list table setup, message
 * and about boxes, the check that allows a mode change, and the modal dialogs opened on a port
 * module. Each one forwards to a single support class call or a few Qt calls and keeps no state of
 * its own.
 */
#include "app/ui_support.h"

#include <QFile>
#include <QHeaderView>
#include <QTableWidget>

#include "app/about_box.h"
#include "app/app_fonts.h"
#include "app/form_info_power.h"
#include "app/form_memory_info.h"
#include "app/form_setting_channel.h"
#include "app/halvo.h"
#include "app/picture_resources.h"
#include "app/private_picture_file.h"
#include "protocol/tavrel.h"

namespace tavrel::app {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QFont SansFont(int pixelSize) {
    return TAppFonts::UiFont(pixelSize);
}

QFont MonoFont(int pixelSize) {
    return TAppFonts::ValueFont(pixelSize);
}

QImage LoadPicture(const QString& name) {
    return TPictureResources::LoadPicture(name).toImage();
}

QImage LoadLogo() {
    // Init comes before the image is read from its resource path, and LoadStatusIcon does the
    // same.
    TPictureResources::Init();
    return QImage(QStringLiteral(":/images/logo.png"));
}

QImage LoadStatusIcon(int index) {
    TPictureResources::Init();
    // Example: index 3 reads ":/icons/sb3.png".
    return QImage(QStringLiteral(":/icons/sb%1.png").arg(index));
}

void OpenPictureFullSize(QWidget* owner, const QImage& picture) {
    // A private directory of the user, never a shared temporary one: no other user can swap the file.
    const QString path = TPrivatePictureFile::Write(picture, QStringLiteral("tavrel.png"));
    // The viewer is started only when the file is actually there after writing; otherwise the call
    // does nothing.
    if (QFile::exists(path)) {
        THalvo::ShellExecute(owner, QStringLiteral("open"), path, QString(), QString(), 1);
    }
}

// Editing is off, a click selects the whole row, and only one row can be selected at a time, which
// the dialogs' selection handlers rely on when they take the first selected item.
void MakeRowList(QTableWidget* table) {
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
}

void ShowMessage(QWidget* owner, const QString& text, bool error) {
    THalvo::MessageDialog(owner, text, error ? THalvo::ICONERROR : THalvo::ICONINFORMATION, THalvo::OK, THalvo::RUS);
}

void ShowAboutBox(QWidget* owner) {
    TAboutBox::ButtonAboutClick(owner);
}

bool ModeChangeAllowed(const protocol::TTavrel& model) {
    // Both conditions must hold: the firmware is not an old one and the instrument's state is
    // tsNoRec.
    return !model.IsOldFirmware() && model.TypeState() == protocol::TTypeState::tsNoRec;
}

QString AppTitle() {
    return TAboutBox::AppTitle();
}

void OpenChannelSettingsDialog(link::TXComPortModule& module) {
    // The dialog is given the debug flag and runs modally on the stack, so it is destroyed as the
    // function returns.
    TFormSettingChannel dialog(module, THalvo::isDebug());
    dialog.exec();
}

void OpenPowerDialog(link::TXComPortModule& module) {
    TFormInfoPower dialog(module);
    dialog.exec();
}

void OpenMemoryDialog(link::TXComPortModule& module) {
    TFormMemoryInfo dialog(module);
    dialog.exec();
}

}  // namespace tavrel::app
