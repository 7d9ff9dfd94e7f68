#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// Every message box and file or folder dialog of the program goes through
// this service, so that tests can answer in advance and never block on a
// modal window. Texts are shown as given.
class MessageService {
public:
    virtual ~MessageService() = default;

    // A plain message box with one OK button, the application title as caption.
    virtual void Message(QWidget* parent, const QString& text) = 0;
    // The same box with the system's own word on the matter behind its
    // "Show Details..." button; an empty details text shows a plain box.
    virtual void MessageWithDetails(QWidget* parent, const QString& text,
                                    const QString& details) = 0;
    // A question with Yes and No; true for Yes. Closing the box means No.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // An information box with one OK button.
    virtual void Information(QWidget* parent, const QString& text) = 0;
    // A warning box with one OK button.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    // The application's standard error box, for errors that end a handler.
    virtual void Error(QWidget* parent, const QString& text) = 0;

    // Folder browser; empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;
    // Save dialog; empty when cancelled.
    virtual QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) = 0;
    // Open dialog for one or more files; empty when cancelled. selectedFilter
    // receives the chosen filter's text.
    virtual QStringList ChooseOpenFiles(QWidget* parent, const QString& caption,
                                        const QString& start, const QString& filter,
                                        QString* selectedFilter) = 0;

    // The service in use; the real one unless a test installed another.
    static MessageService& Instance();
    // Installs a service (not owned); nullptr restores the real one.
    static void SetInstance(MessageService* service);
};

// The real service: Qt's message boxes and file dialogs.
class QtMessageService final : public MessageService {
public:
    void Message(QWidget* parent, const QString& text) override;
    void MessageWithDetails(QWidget* parent, const QString& text, const QString& details) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
    QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) override;
    QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& start,
                                const QString& filter, QString* selectedFilter) override;
};

} // namespace platform
