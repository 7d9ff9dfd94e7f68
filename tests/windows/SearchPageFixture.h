#pragma once
#include "WindowsFixture.h"
#include "windows/Criteria.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"
#include "windows/widgets/SortedListBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The windows over a small catalogue (".txt" text, ".mp3" audio), a
// temporary tree to search, and the Search page's controls at hand.
class SearchPageFixture : public WindowsFixture {
protected:
    void SetUp() override {
        root.Key(".txt", {{"PerceivedType", "text"}})
            .Key(".mp3", {{"PerceivedType", "audio"}})
            .Key(".jpg", {{"PerceivedType", "image"}});
        Start();
        wizard->SetFilesMode(true);
        // Events run at every chance, so a test can act in any phase.
        wizard->SetSearchPumpInterval(std::chrono::milliseconds(0));
        ASSERT_TRUE(tree.isValid());
        base = QFile::encodeName(tree.path()).toStdString();
    }

    void TearDown() override {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        WindowsFixture::TearDown();
        // By bytes: Qt cannot name a file whose name is not in the locale.
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    // Writes a file (raw bytes in the relative path), creating folders.
    std::string Write(const std::string& relative, const std::string& content) {
        const std::string path = base + "/" + relative;
        QDir().mkpath(
            QFile::decodeName(QByteArray::fromStdString(path.substr(0, path.find_last_of('/')))));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            ::close(fd);
        }
        return path;
    }

    void AddLocation(const std::string& relative) {
        const std::string path = relative.empty() ? base : base + "/" + relative;
        wizard->dirlijst->AddItem(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    void AddCategory(const char* category) {
        wizard->extlijst->AddItem(QString::fromUtf8(category));
    }

    // Media mode's criteria: the artist alone, empty texts left out.
    void ChooseArtistCriterion() {
        wizard->extlijst->clear();
        Scr_Criteria->CheckBox2->setChecked(true);
        Scr_Criteria->Button1->click();
    }

    // Presses the Search page's main button; returns once its handler has.
    void Press() { wizard->Button1->click(); }

    // Runs action at the first event pumping that finds when() true, from
    // inside the running search.
    void DuringRun(std::function<bool()> when, std::function<void()> action) {
        auto* timer = new QTimer(wizard.get());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, when, action] {
            if (!when())
                return;
            timer->stop();
            timer->deleteLater();
            action();
        });
        timer->start();
    }

    QString Caption() const { return wizard->Button1->text(); }
    ResultListModel& List() const { return *wizard->gevonden->ListModel(); }
    int Rows() const { return wizard->ListRowCount(); }
    QStringList Captions() const {
        QStringList out;
        for (const auto& column : List().Columns())
            out << column.caption;
        return out;
    }
    std::vector<std::string> Row(int i) const { return List().RowCells(i); }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (int i = 0; i < Rows(); ++i)
            out.push_back(Row(i).at(0));
        return out;
    }

    // Many small files of distinct sizes under folder: a walk that takes a
    // while but leaves nothing for the passes.
    void Crowd(const std::string& folder, int files) {
        for (int i = 0; i < files; ++i)
            Write(folder + "/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt",
                  std::string(static_cast<std::size_t>(i + 1), 'c'));
    }

    QTemporaryDir tree;
    std::string base;
};
