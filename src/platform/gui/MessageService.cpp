#include "platform/gui/MessageService.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStyle>

namespace platform {

namespace {

MessageService* installed = nullptr;

QString Title() {
    return QApplication::applicationName();
}

// Icons and type names from the file's kind and name alone. The default
// provider guesses a file's type from its first bytes; in a folder such as
// /proc that read can block for good (/proc/kmsg), hanging the dialog.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override {
        return QApplication::style()->standardIcon(type == Folder ? QStyle::SP_DirIcon
                                                                  : QStyle::SP_FileIcon);
    }
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Folder");
        if (!info.isFile())
            return QStringLiteral("Special file");
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

// A file dialog that reads nothing of the files it lists.
void QuietDialog(QFileDialog& dialog) {
    static NameOnlyIconProvider provider;
    dialog.setIconProvider(&provider);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
}

// The chosen files, or none when the dialog was cancelled.
QStringList Run(QFileDialog& dialog) {
    QuietDialog(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace

MessageService& MessageService::Instance() {
    static QtMessageService real;
    return installed ? *installed : real;
}

void MessageService::SetInstance(MessageService* service) {
    installed = service;
}

namespace {

// Every box shows its text as plain text: a file's name may hold anything,
// "<b>" or "<span style=...>" included, and under Qt's guess at rich text
// such a name would be drawn as markup (bold, hidden, recoloured) instead
// of being read as it is.
QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton byDefault = QMessageBox::NoButton,
                                 const QString& details = QString()) {
    QMessageBox box(icon, Title(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (byDefault != QMessageBox::NoButton)
        box.setDefaultButton(byDefault);
    if (!details.isEmpty())
        box.setDetailedText(details);
    const int answer = box.exec();
    // Closed without a button: the escape button's answer, or none.
    return box.clickedButton() ? box.standardButton(box.clickedButton())
                               : static_cast<QMessageBox::StandardButton>(answer);
}

} // namespace

void QtMessageService::Message(QWidget* parent, const QString& text) {
    // A plain box: the text alone, no icon.
    Show(parent, QMessageBox::NoIcon, text, QMessageBox::Ok);
}

void QtMessageService::MessageWithDetails(QWidget* parent, const QString& text,
                                          const QString& details) {
    Show(parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::NoButton, details);
}

bool QtMessageService::AskYesNo(QWidget* parent, const QString& text) {
    return Show(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

void QtMessageService::Information(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

void QtMessageService::Warning(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Warning, text, QMessageBox::Ok);
}

void QtMessageService::Error(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

QString QtMessageService::ChooseFolder(QWidget* parent, const QString& caption,
                                       const QString& start) {
    QFileDialog dialog(parent, caption, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return Run(dialog).value(0);
}

QString QtMessageService::ChooseSaveFile(QWidget* parent, const QString& caption,
                                         const QString& start, const QString& filter) {
    // start may name a file: the dialog opens in its folder, the name filled in.
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The program asks no question before replacing a file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return Run(dialog).value(0);
}

QStringList QtMessageService::ChooseOpenFiles(QWidget* parent, const QString& caption,
                                              const QString& start, const QString& filter,
                                              QString* selectedFilter) {
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    QStringList files = Run(dialog);
    if (selectedFilter && !files.isEmpty())
        *selectedFilter = dialog.selectedNameFilter();
    return files;
}

} // namespace platform
