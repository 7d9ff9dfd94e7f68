/*
 * Builds the surroundings shared by the window tests: one QApplication for the process, and for
 * each test new fakes, a temporary folder and a new main window. A test first queues answers in
 * the fakes, then calls the window's handlers, and afterwards reads the recorded messages and the
 * preview control.
 */
#pragma once
#include "support/FakeMessageService.h"
#include "support/FakePrintService.h"
#include "windows/MainFrm.h"
#include "windows/preview/Metafile.h"
#include "windows/preview/PreviewControl.h"
#include "windows/preview/UpDown.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A fresh print preview window on a machine without printers, every dialog
// answered by a fake.
class PreviewFixture : public ::testing::Test {
protected:
    // QApplication keeps references to argc and argv, so both are static and outlive this
    // function. The instance check matters because a process may hold only one application object,
    // and several suites share this set-up.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quelvo-preview-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before each window is built, which also undoes a test that chose another helper.
        SetMetafileHelper(QStringLiteral(QUELVO_TEST_METAFILE_HELPER));
        frm = std::make_unique<TfrmMain>();
        frm->resize(800, 600);
    }

    TJvPreviewControl& Preview() { return *frm->JvPreviewDoc1; }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Answers the next open dialog with these files and the filter at `position`.
    void AnswerOpen(const QStringList& files, int position) {
        // Positions count from 1: 1 is rich text, 2 plain text, 3 all pictures.
        messages.openFiles.append({files, frm->OpenDialogEntry(position)});
    }

    void SelectPreview(int position) {
        frm->cbPreview->setCurrentIndex(position);
        // setCurrentIndex does not emit activated, so the handler is called by hand. It therefore
        // runs even if the index was already the wanted one.
        frm->cbPreviewChange(frm->cbPreview);
    }

    platform::FakeMessageService messages;
    platform::FakePrintService printing;
    QTemporaryDir dir;
    // Declared after the fakes and the folder, so it is destroyed before them.
    std::unique_ptr<TfrmMain> frm;
};
