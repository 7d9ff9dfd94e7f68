#pragma once
#include "platform/gui/MessageService.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace platform {

// For tests: records every message and answers dialogs from queues filled
// in advance. An unanswered dialog counts as cancelled. Installs itself for
// its lifetime.
class FakeMessageService final : public MessageService {
public:
    struct Shown {
        QString kind; // "message", "information", "warning", "error", "question"
        QString text;
        QString details; // what a message box shows behind "Show Details..."
    };

    FakeMessageService() { SetInstance(this); }
    ~FakeMessageService() override { SetInstance(nullptr); }
    FakeMessageService(const FakeMessageService&) = delete;
    FakeMessageService& operator=(const FakeMessageService&) = delete;

    void Message(QWidget*, const QString& text) override { Record("message", text); }
    void MessageWithDetails(QWidget*, const QString& text, const QString& details) override {
        Record("message", text, details);
    }
    // Answered from answers, first first; an unanswered question is No.
    bool AskYesNo(QWidget*, const QString& text) override {
        Record("question", text);
        return !answers.isEmpty() && answers.takeFirst();
    }
    void Information(QWidget*, const QString& text) override { Record("information", text); }
    void Warning(QWidget*, const QString& text) override { Record("warning", text); }
    void Error(QWidget*, const QString& text) override { Record("error", text); }

    QString ChooseFolder(QWidget*, const QString&, const QString&) override {
        return Take(folders);
    }
    QString ChooseSaveFile(QWidget*, const QString&, const QString& start,
                           const QString&) override {
        lastSaveStart = start;
        return Take(saveFiles);
    }
    QStringList ChooseOpenFiles(QWidget*, const QString&, const QString&, const QString& filter,
                                QString* selectedFilter) override {
        lastOpenFilter = filter;
        if (openFiles.isEmpty())
            return {};
        auto answer = openFiles.takeFirst();
        if (selectedFilter)
            *selectedFilter = answer.filter;
        return answer.files;
    }

    // Texts of everything shown, in order.
    QStringList Texts() const {
        QStringList out;
        for (const auto& s : shown)
            out << s.text;
        return out;
    }

    struct OpenAnswer {
        QStringList files;
        QString filter;
    };

    QList<Shown> shown;
    QList<bool> answers;   // answers for AskYesNo (true: Yes), first first
    QStringList folders;   // answers for ChooseFolder, first first
    QStringList saveFiles; // answers for ChooseSaveFile
    QList<OpenAnswer> openFiles;
    QString lastSaveStart;
    QString lastOpenFilter;
    // Called after each message is recorded (e.g. to act while a box "is open").
    std::function<void(const Shown&)> onShown;

private:
    void Record(const char* kind, const QString& text, const QString& details = {}) {
        shown.append({QString::fromLatin1(kind), text, details});
        if (onShown)
            onShown(shown.back());
    }
    static QString Take(QStringList& queue) {
        return queue.isEmpty() ? QString() : queue.takeFirst();
    }
};

} // namespace platform
