// The Delete Options and Result pages, the removal run from the wizard, and
// "Delete selected" with its "Deleted files" window, on real files with the
// trash in a throw-away data home.
#include "ResStrings.h"
#include "SearchPageFixture.h"
#include "platform/FileOperations.h"
#include "platform/ShortCut.h"
#include "platform/gui/FilePropertiesWindow.h"
#include "removal/Removal.h"
#include "removal/Restore.h"
#include "removal/TrashHome.h"
#include "removal/Verification.h"
#include "search/Crc32.h"
#include "support/FakeDesktopServices.h"
#include "support/FakeFileOperations.h"
#include "support/LiveTree.h"
#include "windows/Scr_Overzicht.h"
#include "windows/widgets/WizardControl.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <map>

using quelvo::DeleteSelected;
using quelvo::FileCrcText;
using quelvo::Zoek_Rec;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::Exists;
using testsupport::InTrash;
using testsupport::ReadAll;

using Strings = std::vector<std::string>;

// A journal folder of one test's own, so that "the last removal" is that
// test's whatever ran before it in the same process.
class OwnJournals {
public:
    OwnJournals() : state_(MakeFolder()), env_("XDG_STATE_HOME", state_.c_str()) {}
    ~OwnJournals() {
        std::error_code ec;
        std::filesystem::remove_all(state_, ec);
    }

private:
    static std::string MakeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quelvo-state-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    std::string state_;
    testsupport::ScopedEnv env_;
};

// Fails as a link object that cannot be had would.
class BrokenLinks final : public platform::ShortcutMaker {
public:
    platform::OpResult CreateShortcut(int, const std::string&, const std::string&,
                                      const std::string&, std::int32_t, const std::string&,
                                      const std::string&) override {
        throw platform::LinkObjectError("Class not registered");
    }
};

class RemovalPagesTest : public SearchPageFixture {
protected:
    void TearDown() override {
        wizard->SetRemovalOperations(nullptr, nullptr);
        delete Overzicht;
        SearchPageFixture::TearDown();
    }

    WizardControl& W() { return *wizard->JvWizard1; }
    WizardPage* Active() { return W().ActivePage(); }
    void Next() { W().NextButton()->click(); }
    void Back() { W().BackButton()->click(); }

    // Searches the whole tree as a user would and goes on to Delete Options.
    void SearchAndGoToDeleteOptions() {
        AddLocation("");
        Next();
        AddCategory("alle");
        Next();
        ASSERT_EQ(Active(), wizard->JvWizardPage4);
        Press();
        ASSERT_GT(Rows(), 0);
        Next();
        ASSERT_EQ(Active(), wizard->JvWizardPage2);
        ASSERT_EQ(W().NextButton()->text(), "&Delete >");
    }

    // The store as the list shows it, and which of its entries the run
    // removes: every one whose content an earlier one already had.
    struct Plan {
        Strings kept, removed, lines;
    };
    Plan PlanFromList() {
        Plan plan;
        std::vector<std::string> seen;
        for (int i = 0; i < Rows(); ++i) {
            const Strings row = Row(i);
            const std::string content = ReadAll(row.at(0));
            if (std::find(seen.begin(), seen.end(), content) == seen.end()) {
                seen.push_back(content);
                plan.kept.push_back(row.at(0));
            } else {
                plan.removed.push_back(row.at(0));
                plan.lines.push_back("File: " + row.at(0) + " Crc: " + row.at(1));
            }
        }
        return plan;
    }

    QStringList MemoLines(QPlainTextEdit* memo) const {
        const QString text = memo->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    static QStringList Q(const Strings& lines) {
        QStringList out;
        for (const auto& l : lines)
            out << QString::fromStdString(l);
        return out;
    }
    Strings StorePaths() const {
        Strings out;
        for (const Zoek_Rec& rec : wizard->FoundFiles)
            out.push_back(rec.FileName);
        return out;
    }
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    QString FailedText(const std::string& path) const {
        return QString::fromStdString(FillText(ResStrings::RemovalFailed, {path}));
    }

    platform::LinuxFileOperations real;
    platform::FakeFileOperations ops{&real};
};

// --- the removal run ----------------------------------------------------------

TEST_F(RemovalPagesTest, TrashKeepsOneCopyPerGroupListsTheRestAndMovesToTheResultPage) {
    const std::string a(5000, 'a'), b(7000, 'b');
    Write("x/ra1.dat", a);
    Write("y/ra2.dat", a);
    Write("z/ra3.dat", a);
    Write("x/rb1.dat", b);
    Write("y/rb2.dat", b);
    Write("x/single.dat", std::string(5000, 's'));
    SearchAndGoToDeleteOptions();
    ASSERT_EQ(Rows(), 5);
    EXPECT_TRUE(wizard->rb3->isChecked());
    const Plan plan = PlanFromList();
    ASSERT_EQ(plan.removed.size(), 3u);

    Next();

    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_EQ(MemoLines(wizard->Memo1), Q(plan.lines));
    EXPECT_EQ(StorePaths(), plan.kept);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(wizard->StatusText(), "2 found items");
    EXPECT_FALSE(wizard->Button2->isEnabled());
    EXPECT_FALSE(wizard->Button3->isEnabled());
    EXPECT_FALSE(wizard->Button4->isEnabled());
    EXPECT_TRUE(messages.shown.isEmpty());
    for (const auto& path : plan.removed) {
        EXPECT_FALSE(Exists(path)) << path;
        EXPECT_EQ(InTrash(Name(path)), 1) << path;
    }
    for (const auto& path : plan.kept)
        EXPECT_EQ(ReadAll(path), ReadAll(path).front() == 'a' ? a : b);
    EXPECT_TRUE(W().NextButton()->isHidden());
    EXPECT_TRUE(W().RouteMap()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Back empties the page; a second run finds nothing left and lists nothing.
    Back();
    EXPECT_EQ(Active(), wizard->JvWizardPage2);
    EXPECT_TRUE(wizard->Memo1->toPlainText().isEmpty());
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_TRUE(wizard->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(StorePaths(), plan.kept);
}

TEST_F(RemovalPagesTest, NoRowsRemovesNothingAndStillShowsTheResultPage) {
    Write("p.dat", "twin");
    Write("q.dat", "twin");
    SearchAndGoToDeleteOptions();
    wizard->Memo1->setPlainText(QStringLiteral("earlier line"));
    wizard->SetListRowCount(0); // as Back from the Search page leaves it
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_EQ(wizard->Memo1->toPlainText(), "earlier line");
    EXPECT_EQ(wizard->FoundFiles.Count(), 2u);
    EXPECT_TRUE(Exists(base + "/p.dat"));
    EXPECT_TRUE(Exists(base + "/q.dat"));
}

TEST_F(RemovalPagesTest, LockedDuplicateGivesOneMessageStaysAndIsTriedAgainLater) {
    const std::string c(3000, 'c');
    Write("l1.dat", c);
    Write("l2.dat", c);
    Write("l3.dat", c);
    SearchAndGoToDeleteOptions();
    wizard->rb4->setChecked(true);
    wizard->SetRemovalOperations(&ops, nullptr);
    const Plan plan = PlanFromList();
    const std::string locked = plan.removed.at(0), other = plan.removed.at(1);
    ops.Locked.insert(locked);

    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_EQ(messages.Texts(), QStringList{FailedText(locked)});
    // The system's reason stands behind the box's details.
    EXPECT_EQ(messages.shown.at(0).details, "Device or resource busy");
    EXPECT_EQ(StorePaths(), (Strings{plan.kept.at(0), locked}));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(wizard->StatusText(), "2 found items");
    EXPECT_TRUE(Exists(locked));
    EXPECT_FALSE(Exists(other));
    EXPECT_EQ(MemoLines(wizard->Memo1), Q({plan.lines.at(1)}));

    ops.Locked.clear();
    ops.Calls.clear();
    Back();
    Next();
    EXPECT_THAT(ops.Calls, ElementsAre("delete " + locked));
    EXPECT_FALSE(Exists(locked));
    EXPECT_EQ(MemoLines(wizard->Memo1), Q({plan.lines.at(0)}));
    EXPECT_EQ(ReadAll(plan.kept.at(0)), c);
    EXPECT_EQ(InTrash("l"), 0);
}

TEST_F(RemovalPagesTest, AlternativeFolderTakesTheSecondCopyTheThirdGoesByTheOption) {
    const std::string content(4000, 'x');
    Write("src/ax.dat", content);
    Write("src/ay.dat", content);
    Write("src/az.dat", content);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    messages.folders << folder.path();
    wizard->Button7->click();
    EXPECT_EQ(wizard->Edit1->text(), folder.path());
    // A cancelled browser changes nothing.
    wizard->Button7->click();
    EXPECT_EQ(wizard->Edit1->text(), folder.path());

    SearchAndGoToDeleteOptions();
    wizard->rb4->setChecked(true);
    const Plan plan = PlanFromList();
    const std::string y = plan.removed.at(0), z = plan.removed.at(1);
    Next();

    EXPECT_EQ(MemoLines(wizard->Memo1), Q(plan.lines));
    const std::string copied = QFile::encodeName(folder.path()).toStdString() + "/" + Name(y);
    EXPECT_EQ(ReadAll(copied), content);
    EXPECT_EQ(InTrash(Name(y)), 1); // the second copy goes to the trash whatever the option
    EXPECT_EQ(InTrash(Name(z)), 0); // the third one by the option: gone for good
    EXPECT_FALSE(Exists(z));
    EXPECT_EQ(ReadAll(plan.kept.at(0)), content);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(RemovalPagesTest, TrashWithShortcutsLeavesALinkToTheKeptCopyWhereTheDuplicateStood) {
    const std::string content(2500, 'k');
    Write("one/kx.dat", content);
    Write("two/ky.dat", content);
    SearchAndGoToDeleteOptions();
    wizard->rb1->setChecked(true);
    const Plan plan = PlanFromList();
    Next();

    const std::string dup = plan.removed.at(0), kept = plan.kept.at(0);
    EXPECT_EQ(InTrash(Name(dup)), 1);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(dup + ".lnk", ec));
    EXPECT_EQ(std::filesystem::read_symlink(dup + ".lnk", ec).string(), kept);
    EXPECT_EQ(ReadAll(dup + ".lnk"), content); // opening the link opens the kept copy
    EXPECT_EQ(MemoLines(wizard->Memo1), Q(plan.lines));
}

TEST_F(RemovalPagesTest, ShredLeavesNothingBehindAndNothingInTheTrash) {
    const std::string content(10000, 'z');
    Write("sa.dat", content);
    Write("sb.dat", content);
    SearchAndGoToDeleteOptions();
    wizard->rb5->setChecked(true);
    const Plan plan = PlanFromList();
    Next();
    EXPECT_FALSE(Exists(plan.removed.at(0)));
    EXPECT_EQ(InTrash(Name(plan.removed.at(0))), 0);
    EXPECT_EQ(ReadAll(plan.kept.at(0)), content);
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
}

// Errors that end the run: the standard error box, the wizard stays, and the
// list and its status agree with the store, whatever was done by then.
class RunErrorTest : public RemovalPagesTest {
protected:
    void ExpectRunEndsWithError(QRadioButton* option, const char* errorPart) {
        const std::string content(1500, 'e');
        Write("e1.dat", content);
        Write("e2.dat", content);
        Write("e3.dat", content);
        SearchAndGoToDeleteOptions();
        option->setChecked(true);
        wizard->SetRemovalOperations(&ops, &broken);
        const Plan plan = PlanFromList();
        for (const auto& path : plan.removed)
            ops.Unopenable.insert(path);

        Next();

        EXPECT_EQ(Active(), wizard->JvWizardPage2);
        EXPECT_EQ(W().NextButton()->text(), "&Delete >");
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown.at(0).kind, "error");
        EXPECT_THAT(messages.shown.at(0).text.toStdString(), HasSubstr(errorPart));
        EXPECT_EQ(Rows(), static_cast<int>(wizard->FoundFiles.Count()));
        EXPECT_EQ(wizard->StatusText(),
                  QStringLiteral("%1 found items").arg(wizard->FoundFiles.Count()));
        EXPECT_TRUE(wizard->JvWizard1->isEnabled());
        EXPECT_FALSE(wizard->RemovalRunning());
        EXPECT_EQ(ReadAll(plan.kept.at(0)), content);
        // What went before the error is listed and out of the store.
        Strings gone;
        for (const auto& path : plan.removed)
            if (!Exists(path))
                gone.push_back(path);
        EXPECT_EQ(static_cast<std::size_t>(MemoLines(wizard->Memo1).size()), gone.size());
        EXPECT_EQ(wizard->FoundFiles.Count(), 3u - gone.size());
        removedBeforeError = gone.size();
    }
    BrokenLinks broken;
    std::size_t removedBeforeError = 0;
};

TEST_F(RunErrorTest, ShredThatCannotOpenTheFile) {
    ExpectRunEndsWithError(wizard->rb5, "Permission denied");
    EXPECT_EQ(removedBeforeError, 0u);
}

TEST_F(RunErrorTest, LinkObjectThatCannotBeHadAfterTheFirstRemoval) {
    ExpectRunEndsWithError(wizard->rb1, "Class not registered");
    EXPECT_EQ(removedBeforeError, 1u);
}

// The window stays live while files are compared; what the user does then
// must not pull the store from under the run.
TEST_F(RemovalPagesTest, DuringTheRunTheWizardTakesNoInputAndAClosingWindowEndsIt) {
    const std::string content(std::size_t{600} * 1024, 'w');
    for (const char* name : {"w1.dat", "w2.dat", "w3.dat", "w4.dat"})
        Write(name, content);
    SearchAndGoToDeleteOptions();
    const Plan plan = PlanFromList();
    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    bool sawDisabled = false;
    DuringRun([this] { return wizard->RemovalRunning(); },
              [&] {
                  sawDisabled = !W().NextButton()->isEnabled() && !wizard->Button1->isEnabled();
                  Next(); // a second "&Delete >" press
                  wizard->Button4Click(nullptr);
                  wizard->Verwijdergeselecteerde1Click(nullptr);
                  wizard->close();
              });
    Next();

    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(wizard->ClosingDown());
    // The run stopped before any removal; every file is still there.
    for (const auto& path : plan.kept)
        EXPECT_EQ(ReadAll(path), content);
    for (const auto& path : plan.removed)
        EXPECT_EQ(ReadAll(path), content);
    EXPECT_EQ(InTrash("w"), 0);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// "Next >" becomes "&Delete >" under the user's finger: Enter or Space
// pressed again (a double press, a key held down) must not start a removal
// from a page the user has not seen yet.
TEST_F(RemovalPagesTest, KeysPressedAgainAfterNextRemoveNothing) {
    const std::string k1 = Write("k1.txt", "twin");
    const std::string k2 = Write("k2.txt", "twin");
    wizard->show();
    wizard->activateWindow();
    AddLocation("");
    Next();
    AddCategory("alle");
    Next();
    Press();
    ASSERT_GT(Rows(), 0);
    const Strings before = StorePaths();
    W().NextButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(W().NextButton()->hasFocus());
    QTest::keyClick(W().NextButton(), Qt::Key_Return);
    ASSERT_EQ(Active(), wizard->JvWizardPage2);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(focused, W().NextButton());
        QTest::keyClick(focused, key);
        EXPECT_EQ(Active(), wizard->JvWizardPage2) << key;
    }
    EXPECT_EQ(StorePaths(), before);
    EXPECT_EQ(InTrash("k"), 0);
    EXPECT_EQ(ReadAll(k1), "twin");
    EXPECT_EQ(ReadAll(k2), "twin");
}

TEST_F(RemovalPagesTest, MediaResultsOfDifferentSongsAreNotOneGroup) {
    const auto s1 = Write("song1.mp3", "first song");
    const auto s2 = Write("song2.mp3", "second song");
    for (const auto& [path, key] : {std::pair{s1, "artist|song one"}, {s2, "artist|song two"}}) {
        Zoek_Rec rec;
        rec.FileName = path;
        rec.MediaKey = key;
        wizard->FoundFiles.Append(std::move(rec));
    }
    wizard->SetListRowCount(2);
    wizard->SetFilesMode(false);
    W().SetActivePage(wizard->JvWizardPage2);
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_TRUE(Exists(s1));
    EXPECT_TRUE(Exists(s2));
    EXPECT_EQ(Rows(), 2);
}

TEST_F(RemovalPagesTest, MediaRunAsksOnceBeforeTheTrashTakesOtherBytesAndNoRemovesNothing) {
    const auto one = Write("m1.mp3", "first recording");
    const auto other = Write("m2.mp3", "another recording");
    const auto copy = Write("m3.mp3", "first recording");
    for (const auto& path : {one, other, copy}) {
        Zoek_Rec rec;
        rec.FileName = path;
        rec.MediaKey = "Band";
        wizard->FoundFiles.Append(std::move(rec));
    }
    wizard->SetListRowCount(3);
    wizard->SetFilesMode(false);
    W().SetActivePage(wizard->JvWizardPage2);
    ASSERT_TRUE(wizard->rb3->isChecked());

    messages.answers = {false};
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage2);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).kind, "question");
    EXPECT_TRUE(messages.shown.at(0).text.startsWith("1 of the files to be removed differ"));
    EXPECT_EQ(StorePaths(), (Strings{one, other, copy}));
    EXPECT_EQ(ReadAll(other), "another recording");
    EXPECT_EQ(ReadAll(copy), "first recording");

    messages.answers = {true};
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    EXPECT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(StorePaths(), Strings{one});
    EXPECT_FALSE(Exists(other));
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(InTrash("m2.mp3"), 1);
    EXPECT_EQ(ReadAll(one), "first recording");
}

// The media run's first look at the bytes keeps the window drawing but takes
// no input, and a close during it removes nothing and asks nothing.
TEST_F(RemovalPagesTest, ClosingDuringTheMediaRunsBytesCheckRemovesNothing) {
    const Strings paths = {Write("c1.mp3", "first recording"), Write("c2.mp3", "another one"),
                           Write("c3.mp3", "first recording")};
    for (const auto& path : paths) {
        Zoek_Rec rec;
        rec.FileName = path;
        rec.MediaKey = "Band";
        wizard->FoundFiles.Append(std::move(rec));
    }
    wizard->SetListRowCount(3);
    wizard->SetFilesMode(false);
    W().SetActivePage(wizard->JvWizardPage2);
    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    bool sawDisabled = false;
    QTimer::singleShot(0, wizard.get(), [&] {
        sawDisabled = !W().NextButton()->isEnabled() && wizard->RemovalRunning();
        wizard->close();
    });
    messages.answers = {true};
    Next();

    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(wizard->RemovalRunning());
    EXPECT_EQ(ReadAll(paths[1]), "another one");
    EXPECT_EQ(ReadAll(paths[2]), "first recording");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// --- names that hold control characters ---------------------------------------

// A character that, drawn as it is, breaks a line or hides in it.
bool HoldsARawControl(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

// Twins whose names hold a line feed, a tab, an escape and a byte that is
// not UTF-8: the list draws each row on one line with the controls as
// pictures, and so do a message naming one, the Result page's lines and the
// restore question; Open, Info and the removal reach the files by their
// exact bytes.
TEST_F(RemovalPagesTest, NamesWithControlCharactersShowOnOneLineAndActOnTheirFiles) {
    const OwnJournals journals;
    platform::FakeDesktopServices desktop;
    struct Twin {
        std::string name;
        QString shown;
    };
    const Twin twins[] = {
        {"plain.dat", QStringLiteral("plain.dat")},
        {"line\nfeed.dat", QString::fromUtf16(u"line\u240Afeed.dat")},
        {"tab\there.dat", QString::fromUtf16(u"tab\u2409here.dat")},
        {"esc\x1b[2Jgone.dat", QString::fromUtf16(u"esc\u241B[2Jgone.dat")},
        {"odd\xff.dat", QStringLiteral("odd\\xFF.dat")},
    };
    std::map<std::string, QString> shownOf; // path bytes -> how the window names the file
    for (const Twin& twin : twins)
        shownOf[Write("ctl/" + twin.name, std::string(4000, 't'))] =
            QString::fromStdString(base) + QStringLiteral("/ctl/") + twin.shown;
    SearchAndGoToDeleteOptions();
    ASSERT_EQ(Rows(), 5);

    ResultListView& view = *wizard->gevonden;
    const auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The kept row is bold with an icon; the others are as high as one line.
    int oneLine = std::numeric_limits<int>::max();
    for (int row = 0; row < Rows(); ++row)
        if (!List().MarkOf(row).kept)
            oneLine = std::min(oneLine, view.sizeHintForRow(row));
    for (int row = 0; row < Rows(); ++row) {
        const std::string path = Row(row)[0];
        const QModelIndex index = view.model()->index(row, 0);
        EXPECT_EQ(delegate->displayText(index.data(), QLocale()), shownOf.at(path)) << path;
        // The tooltip's one line break is its own, before the kept row's note.
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
                  shownOf.at(path))
            << path;
        if (!List().MarkOf(row).kept) {
            EXPECT_EQ(view.sizeHintForRow(row), oneLine) << path;
        }
    }

    // Open and Info on each odd name take its bytes.
    for (const char* odd : {"line\nfeed.dat", "odd\xff.dat"}) {
        const std::string path = base + "/ctl/" + odd;
        for (int row = 0; row < Rows(); ++row)
            if (Row(row)[0] == path)
                view.selectionModel()->select(view.model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        wizard->Open1->trigger();
        wizard->dada1->trigger();
        ASSERT_FALSE(desktop.opened.isEmpty());
        const QByteArray url = desktop.opened.last().toEncoded();
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.mid(7)).toStdString(), path) << url.data();
        EXPECT_EQ(desktop.properties.back(), path);
        const auto info = platform::FilePropertyRows(path); // the Info window's "Name"
        EXPECT_EQ(info.at(0).second, shownOf.at(path).mid(static_cast<qsizetype>(base.size()) + 5));
    }

    // The removal: one odd name cannot go and is named in a message.
    wizard->rb4->setChecked(true);
    wizard->SetRemovalOperations(&ops, nullptr);
    const Plan plan = PlanFromList();
    ASSERT_EQ(plan.removed.size(), 4u);
    const std::string locked = plan.removed.back();
    ops.Locked.insert(locked);
    Next();
    EXPECT_EQ(Active(), wizard->JvWizardPage5);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown.at(0).text.contains(shownOf.at(locked)))
        << messages.shown.at(0).text.toStdString();
    EXPECT_FALSE(HoldsARawControl(messages.shown.at(0).text));
    const QStringList lines = MemoLines(wizard->Memo1);
    ASSERT_EQ(lines.size(), 3) << "one line for each file removed";
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& path = plan.removed.at(i);
        EXPECT_TRUE(lines.at(static_cast<qsizetype>(i)).contains(shownOf.at(path))) << path;
        EXPECT_FALSE(HoldsARawControl(lines.at(static_cast<qsizetype>(i)))) << path;
        EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_TRUE(Exists(locked));
    EXPECT_TRUE(Exists(plan.kept.at(0)));

    // The restore question names each file on a line of its own.
    messages.shown.clear();
    messages.answers = {false};
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    const QStringList asked = messages.shown.at(0).text.split(QLatin1Char('\n'));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(asked.contains(shownOf.at(plan.removed.at(i)) + QStringLiteral(" (deleted)")))
            << plan.removed.at(i) << "\n"
            << messages.shown.at(0).text.toStdString();
}

// While a run compares its files, the wizard stays on the Search page: by
// Back as by the route map. Leaving it let the user take a location out of
// the list, after which the run's rows from that location were shown and
// removed all the same.
TEST_F(RemovalPagesTest, TheSearchPageIsNotLeftWhileTheRunComparesItsFiles) {
    std::string body(1 << 20, 'h');
    for (int i = 0; i < 8; ++i) {
        body.back() = static_cast<char>('A' + i);
        Write("heavy/f" + std::to_string(i) + ".txt", body);
    }
    Write("twins/a.txt", "twin twin");
    Write("twins/b.txt", "twin twin");
    AddLocation("twins");
    AddLocation("heavy");
    Next();
    AddCategory("alle");
    Next();
    bool acted = false;
    DuringRun([this] { return wizard->SearchRunning() && !wizard->ScannerWalking; },
              [&] {
                  acted = true;
                  Back();
                  EXPECT_EQ(Active(), wizard->JvWizardPage4);
                  wizard->JvWizardRouteMapSteps1->PriorLink()->click();
                  EXPECT_EQ(Active(), wizard->JvWizardPage4);
              });
    Press();
    ASSERT_TRUE(acted) << "the run ended before it compared";
    EXPECT_EQ(Rows(), 2);
    Back();
    EXPECT_EQ(Active(), wizard->JvWizardPage3);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(wizard->JvWizardRouteMapSteps1->isEnabled());
}

// --- Delete selected ----------------------------------------------------------

class DeleteSelectedTest : public RemovalPagesTest {
protected:
    // Five distinct files as rows 0..4.
    void FiveRows() {
        for (int i = 0; i < 5; ++i) {
            Zoek_Rec rec;
            rec.FileName = Write("sel/d" + std::to_string(i) + ".dat", "file " + std::to_string(i));
            rec.Crc = "$0000000" + std::to_string(i);
            paths.push_back(rec.FileName);
            wizard->FoundFiles.Append(std::move(rec));
        }
        List().AddLayoutColumns(true);
        wizard->SetListRowCount(5);
        Overzicht = new TOverzicht(wizard.get());
    }
    void Select(std::initializer_list<int> rows) {
        for (int row : rows)
            wizard->gevonden->selectionModel()->select(wizard->gevonden->model()->index(row, 0),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
    }
    void DeleteSelected() { wizard->Verwijdergeselecteerde1->trigger(); }
    std::string LineOf(int i) const {
        return "File: " + paths.at(static_cast<std::size_t>(i)) + " Crc: $0000000" +
               std::to_string(i);
    }
    Strings paths;
};

TEST_F(DeleteSelectedTest, RowsTwoAndThreeOfFiveGoInOrderAndAreListedInTheWindow) {
    FiveRows();
    Overzicht->Memo1->setPlainText(QStringLiteral("last time"));
    Select({3, 2});
    DeleteSelected();

    EXPECT_EQ(MemoLines(Overzicht->Memo1), Q({LineOf(2), LineOf(3)}));
    EXPECT_TRUE(Overzicht->isVisible());
    EXPECT_EQ(StorePaths(), (Strings{paths[0], paths[1], paths[4]}));
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(wizard->StatusText(), "3 found items");
    EXPECT_TRUE(wizard->gevonden->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(InTrash("d2.dat"), 1);
    EXPECT_EQ(InTrash("d3.dat"), 1);
    for (int keep : {0, 1, 4})
        EXPECT_TRUE(Exists(paths[static_cast<std::size_t>(keep)]));
    EXPECT_EQ(Active(), wizard->JvWizardPage1); // the wizard does not move
    EXPECT_TRUE(wizard->Edit1->text().isEmpty());

    Overzicht->OKButton->click();
    EXPECT_FALSE(Overzicht->isVisible());
}

TEST_F(DeleteSelectedTest, LockedRowStaysOthersGoNoLinksUnderTheShortcutOption) {
    FiveRows();
    wizard->rb1->setChecked(true);
    wizard->SetRemovalOperations(&ops, nullptr);
    ops.Locked.insert(paths[1]);
    Select({0, 1, 4});
    DeleteSelected();
    EXPECT_EQ(messages.Texts(), QStringList{FailedText(paths[1])});
    EXPECT_EQ(StorePaths(), (Strings{paths[1], paths[2], paths[3]}));
    EXPECT_EQ(MemoLines(Overzicht->Memo1), Q({LineOf(0), LineOf(4)}));
    for (const auto& path : paths)
        EXPECT_FALSE(Exists(path + ".lnk")) << path;
    EXPECT_EQ(wizard->StatusText(), "3 found items");
}

TEST_F(DeleteSelectedTest, NothingSelectedShowsTheEmptyWindowEmptyStoreOnlyEmptiesIt) {
    FiveRows();
    DeleteSelected();
    EXPECT_TRUE(Overzicht->isVisible());
    EXPECT_TRUE(Overzicht->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(wizard->FoundFiles.Count(), 5u);
    Overzicht->hide();

    wizard->SetListRowCount(0);
    wizard->FoundFiles.Clear();
    Overzicht->Memo1->setPlainText(QStringLiteral("old"));
    wizard->SetStatusText(QStringLiteral("Ready"));
    DeleteSelected();
    EXPECT_TRUE(Overzicht->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(Overzicht->isVisible());
    EXPECT_EQ(wizard->StatusText(), "Ready");
}

TEST_F(DeleteSelectedTest, ShredThatCannotOpenEndsTheCommandWithoutTheWindow) {
    FiveRows();
    wizard->rb5->setChecked(true);
    wizard->SetRemovalOperations(&ops, nullptr);
    ops.Unopenable.insert(paths[3]);
    Select({1, 3, 4});
    DeleteSelected();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).kind, "error");
    EXPECT_FALSE(Overzicht->isVisible());
    EXPECT_FALSE(Exists(paths[1]));
    EXPECT_TRUE(Exists(paths[3]));
    EXPECT_TRUE(Exists(paths[4]));
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(wizard->StatusText(), "4 found items");
}

// A large selection goes in time linear in its size: the list follows the
// store while the rows go, but is not rebuilt for every row.
TEST_F(DeleteSelectedTest, ALargeSelectionIsNotRebuiltForEveryRow) {
    const OwnJournals journals;
    constexpr int kRows = 1000;
    for (int i = 0; i < kRows; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("many/m" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".dat",
                             "file " + std::to_string(i));
        rec.Crc = "$" + std::to_string(10000000 + i);
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(kRows);
    Overzicht = new TOverzicht(wizard.get());
    platform::FakeFileOperations pretend; // trashes nothing, succeeds
    wizard->SetRemovalOperations(&pretend, nullptr);
    wizard->gevonden->selectAll();
    QSignalSpy resets(&List(), &QAbstractItemModel::modelReset);
    DeleteSelected();
    EXPECT_EQ(pretend.Calls.size(), static_cast<std::size_t>(kRows));
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(MemoLines(Overzicht->Memo1).size(), kRows);
    EXPECT_LT(resets.count(), kRows / 10);
}

// The window keeps responding while the selection goes, and a close stops the
// command between two files: the rest stays where it is.
TEST_F(DeleteSelectedTest, ClosingTheWindowDuringTheCommandStopsIt) {
    const OwnJournals journals;
    for (int i = 0; i < 50; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("shut/f" + std::to_string(i) + ".dat", "file " + std::to_string(i));
        rec.Crc = "$" + std::to_string(10000000 + i);
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(50);
    Overzicht = new TOverzicht(wizard.get());
    wizard->show();
    wizard->gevonden->selectAll();
    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    QTimer::singleShot(0, wizard.get(), [this] { wizard->close(); });
    DeleteSelected();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(wizard->ClosingDown());
    EXPECT_FALSE(wizard->RemovalRunning());
    int left = 0;
    for (const auto& path : paths)
        left += Exists(path) ? 1 : 0;
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 50);
}

TEST_F(DeleteSelectedTest, TheWindowHasNoTitleBarAndItsControlsStandWhereTheyShould) {
    Overzicht = new TOverzicht(wizard.get());
    EXPECT_EQ(Overzicht->windowTitle(), "Deleted files");
    EXPECT_TRUE(Overzicht->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Overzicht->size(), QSize(395, 213));
    EXPECT_EQ(Overzicht->Memo1->geometry(), QRect(0, 0, 393, 177));
    EXPECT_EQ(Overzicht->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Overzicht->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Overzicht->OKButton->geometry(), QRect(159, 180, 75, 25));
    EXPECT_EQ(Overzicht->OKButton->text(), "OK");
    EXPECT_TRUE(Overzicht->OKButton->isDefault());
    EXPECT_FALSE(Overzicht->isModal());
    Overzicht->ShowInFront();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((Overzicht->geometry().center() - screen.center()).manhattanLength(), 2);
}

// A restore of many files keeps the window drawing: events run between two
// files, while the wizard and a second restore are held off, and a close
// ends it there; the rest stays in the trash for a later restore.
TEST_F(DeleteSelectedTest, RestoreKeepsTheWindowRespondingAndAClosingWindowStopsIt) {
    const OwnJournals journals;
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("many/held" + std::to_string(i) + ".dat", "file " + std::to_string(i));
        rec.Crc = FileCrcText(rec.FileName).value();
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(kFiles);
    Overzicht = new TOverzicht(wizard.get());
    wizard->gevonden->selectAll();
    DeleteSelected();
    ASSERT_EQ(wizard->FoundFiles.Count(), 0u);
    auto back = [this] {
        return static_cast<int>(std::count_if(paths.begin(), paths.end(), Exists));
    };
    ASSERT_EQ(back(), 0);

    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    bool held = false;
    DuringRun([&] { return back() > 0; },
              [&] {
                  held = wizard->RemovalRunning() && !wizard->JvWizard1->isEnabled();
                  wizard->HerstelLaatste1->trigger(); // asks nothing, restores nothing
                  wizard->close();
              });
    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    EXPECT_TRUE(held);
    EXPECT_EQ(messages.shown.size(), 1) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(wizard->RemovalRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const int first = back();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kFiles);
    for (const std::string& path : paths)
        EXPECT_EQ(Exists(path) ? 0 : 1, InTrash(Name(path))) << path;

    // A later restore of the run takes back the rest.
    const auto runs = quelvo::ReadJournals();
    ASSERT_FALSE(runs.empty());
    std::string said;
    EXPECT_TRUE(quelvo::RestoreRun(runs.back(), false,
                                   [&said](const std::string& line) { said += line + "\n"; })
                    .AllBack())
        << said;
    EXPECT_EQ(back(), kFiles);
}

// A last journal that cannot be read does not hide the runs before it: the
// newest of them is offered, the reason named.
TEST_F(DeleteSelectedTest, AnUnreadableLastJournalOffersTheRunBeforeIt) {
    const OwnJournals journals;
    for (int i = 0; i < 2; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("older/o" + std::to_string(i) + ".dat", "old " + std::to_string(i));
        rec.Crc = FileCrcText(rec.FileName).value();
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(2);
    Overzicht = new TOverzicht(wizard.get());
    wizard->gevonden->selectAll();
    DeleteSelected();
    ASSERT_FALSE(Exists(paths[0]));
    const auto before = quelvo::ReadJournals();
    ASSERT_EQ(before.size(), 1u);
    { std::ofstream(quelvo::JournalFolder() + "/zz-damaged.jsonl") << "{\"quelvo_jour"; }
    const auto runs = quelvo::ReadJournals();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_FALSE(runs.back().Usable());

    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "question");
    const std::string asked = messages.shown[0].text.toStdString();
    EXPECT_THAT(asked, HasSubstr(runs.back().File));
    EXPECT_THAT(asked, HasSubstr("Restore the removal before it (" + before[0].Id + ")?"));
    EXPECT_THAT(asked, HasSubstr("2 files removed, 2 of them can be put back"));
    for (const std::string& path : paths)
        EXPECT_TRUE(Exists(path)) << path;

    // With nothing left to offer, the reason alone.
    messages.shown.clear();
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_THAT(messages.shown[0].text.toStdString(), HasSubstr("nothing was restored"));
}

// Asked again after the last removal came back, the menu does not offer it
// once more (a Yes would only tell that each file is back): it says so and
// offers the newest removal before it that still has files in the trash.
TEST_F(DeleteSelectedTest, ARestoredLastRemovalOffersTheRunBeforeIt) {
    const OwnJournals journals;
    for (int i = 0; i < 3; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("twice/t" + std::to_string(i) + ".dat", "twice " + std::to_string(i));
        rec.Crc = FileCrcText(rec.FileName).value();
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(3);
    Overzicht = new TOverzicht(wizard.get());
    Select({0, 1});
    DeleteSelected();
    Select({0}); // the third row, now the only one
    DeleteSelected();
    const auto runs = quelvo::ReadJournals();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_FALSE(Exists(paths[2]));

    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    EXPECT_EQ(ReadAll(paths[2]), "twice 2");

    messages.shown.clear();
    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "question");
    const std::string asked = messages.shown[0].text.toStdString();
    EXPECT_THAT(asked, HasSubstr("Nothing of the last removal (" + runs[1].Id + ")"));
    EXPECT_THAT(asked, HasSubstr("something to put back (" + runs[0].Id + ")?"));
    EXPECT_THAT(asked, HasSubstr("2 files removed, 2 of them can be put back"));
    for (const std::string& path : paths)
        EXPECT_TRUE(Exists(path)) << path;

    // Nothing left anywhere: told, nothing asked.
    messages.shown.clear();
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "message");
    EXPECT_THAT(messages.shown[0].text.toStdString(),
                HasSubstr("Nothing of the last removal (" + runs[1].Id + ") is left to put back"));
}

} // namespace

// --- taking a removal back --------------------------------------------------------

// "Restore last removal..." asks first, naming what the last removal took;
// after a Yes everything trashed is back, the links are gone, and the
// outcome is listed in a window like "Deleted files".
TEST_F(RemovalPagesTest, RestoreLastRemovalAsksThenPutsTheLastRunBack) {
    const OwnJournals journals;
    EXPECT_EQ(wizard->Bestand1->actions().first()->text(), "Restore last removal...");
    wizard->HerstelLaatste1->trigger();
    EXPECT_EQ(messages.Texts(), QStringList{"There is no removal to restore."});
    messages.shown.clear();

    const std::string content(2500, 'k');
    Write("one/rx.dat", content);
    Write("two/ry.dat", content);
    Write("three/rz.dat", content);
    SearchAndGoToDeleteOptions();
    wizard->rb1->setChecked(true);
    const Plan plan = PlanFromList();
    ASSERT_EQ(plan.removed.size(), 2u);
    Next();
    ASSERT_FALSE(Exists(plan.removed[0]));

    messages.answers = {false};
    wizard->HerstelLaatste1->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "question");
    const std::string question = messages.shown[0].text.toStdString();
    EXPECT_THAT(question, HasSubstr("trash-link: 2 files removed, 2 of them can be put back"));
    for (const auto& path : plan.removed)
        EXPECT_THAT(question, HasSubstr(path + " (trashed)"));
    EXPECT_FALSE(Exists(plan.removed[0])); // No changes nothing
    EXPECT_EQ(wizard->Hersteld, nullptr);

    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    for (const auto& path : plan.removed) {
        EXPECT_EQ(ReadAll(path), content) << path;
        EXPECT_FALSE(Exists(path + ".lnk")) << path;
        EXPECT_EQ(InTrash(Name(path)), 0) << path;
    }
    ASSERT_NE(wizard->Hersteld, nullptr);
    EXPECT_TRUE(wizard->Hersteld->isVisible());
    EXPECT_EQ(wizard->Hersteld->windowTitle(), "Restored files");
    const QStringList lines = MemoLines(wizard->Hersteld->Memo1);
    for (const auto& path : plan.removed) {
        EXPECT_TRUE(lines.contains(QString::fromStdString("Restored: " + path))) << path;
        EXPECT_TRUE(lines.contains(QString::fromStdString("Link removed: " + path + ".lnk")));
    }
    EXPECT_EQ(lines.size(), 4);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// "Delete selected" is journaled as well: the menu takes it back, even after
// an empty command (which leaves nothing to undo) came later.
TEST_F(DeleteSelectedTest, DeleteSelectedIsTakenBackByTheFileMenu) {
    const OwnJournals journals;
    // Rows with their true checksums: a restore takes from the trash only
    // the bytes the removal recorded.
    for (int i = 0; i < 4; ++i) {
        Zoek_Rec rec;
        rec.FileName = Write("back/undo" + std::to_string(i) + ".dat", "file " + std::to_string(i));
        rec.Crc = FileCrcText(rec.FileName).value();
        paths.push_back(rec.FileName);
        wizard->FoundFiles.Append(std::move(rec));
    }
    List().AddLayoutColumns(true);
    wizard->SetListRowCount(4);
    Overzicht = new TOverzicht(wizard.get());
    Select({1, 3});
    DeleteSelected();
    ASSERT_FALSE(Exists(paths[1]));
    DeleteSelected(); // nothing selected now
    messages.answers = {true};
    wizard->HerstelLaatste1->trigger();
    EXPECT_THAT(messages.shown.at(0).text.toStdString(),
                HasSubstr("trash: 2 files removed, 2 of them can be put back"));
    for (const std::size_t row : {1u, 3u}) {
        EXPECT_EQ(ReadAll(paths[row]), "file " + std::to_string(row));
        EXPECT_EQ(InTrash(Name(paths[row])), 0);
    }
}
