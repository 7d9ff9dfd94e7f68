#include "platform/gui/MessageService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {

namespace {

MessageService* installed = nullptr;

QString Title() {
    return QApplication::applicationName();
}

} // namespace

MessageService& MessageService::Instance() {
    static QtMessageService real;
    return installed ? *installed : real;
}

void MessageService::SetInstance(MessageService* service) {
    installed = service;
}

void QtMessageService::Message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, Title(), text, QMessageBox::Ok);
}

void QtMessageService::MessageWithDetails(QWidget* parent, const QString& text,
                                          const QString& details) {
    if (details.isEmpty()) {
        Message(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, Title(), text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

bool QtMessageService::AskYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, Title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtMessageService::Information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, Title(), text, QMessageBox::Ok);
}

void QtMessageService::Warning(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, Title(), text, QMessageBox::Ok);
}

void QtMessageService::Error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, Title(), text, QMessageBox::Ok);
}

QString QtMessageService::ChooseFolder(QWidget* parent, const QString& caption,
                                       const QString& start) {
    return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
}

QString QtMessageService::ChooseSaveFile(QWidget* parent, const QString& caption,
                                         const QString& start, const QString& filter) {
    // The program asks no question before replacing a file.
    return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QStringList QtMessageService::ChooseOpenFiles(QWidget* parent, const QString& caption,
                                              const QString& start, const QString& filter,
                                              QString* selectedFilter) {
    return QFileDialog::getOpenFileNames(parent, caption, start, filter, selectedFilter);
}

} // namespace platform
