/*
 * Drives the search wizard through its own controls and checks what the user gets: rows, columns,
 * captions, status text, message boxes, clipboard and saved files. A test writes files into the
 * fixture's temporary tree, adds locations and categories and calls Press(), which returns when
 * the run has ended. To act in the middle of a run, DuringRun sets a timer that fires while the
 * search pumps events, so a Press() inside it is nested in the outer one. The fixtures derived
 * here add what stops, row commands and saving need.
 */
#include "SearchPageFixture.h"
#include "support/FakeDesktopServices.h"
#include "windows/Criteria.h"
#include "windows/widgets/WizardControl.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

// An ID3v1 block: title, artist, album, year, each padded with zero bytes.
std::string Tagged(const std::string& body, const std::string& title, const std::string& artist,
                   const std::string& album, const std::string& year) {
    // The block sits at the end of the file and is 128 bytes long: 3 for "TAG", 3 * 30 for the
    // texts, 4 for the year and 31 that stay zero here.
    std::string tag = "TAG";
    // A text must not be longer than its field: the subtraction is unsigned and would wrap to a
    // huge length. "Zed" in a field of 30 gets 27 zero bytes.
    for (const auto& [text, width] : {std::pair{title, 30}, {artist, 30}, {album, 30}, {year, 4}})
        tag += text + std::string(static_cast<std::size_t>(width) - text.size(), '\0');
    tag += std::string(31, '\0');
    return body + tag;
}

// The order of rows within a result is not fixed, so tests compare sorted paths. The vector is a
// copy, which leaves the caller's order alone, and at() throws if there are too few rows.
std::string Sorted(std::vector<std::string> v, std::size_t i) {
    std::sort(v.begin(), v.end());
    return v.at(i);
}

class SearchRunTest : public SearchPageFixture {};

TEST_F(SearchRunTest, TwoIdenticalFilesGiveTwoRowsOfOneGroup) {
    const auto a = Write("a.txt", "same content");
    const auto b = Write("sub/b.txt", "same content");
    Write("c.txt", "other");
    AddLocation("");
    AddCategory("alle");
    Press();

    EXPECT_EQ(wizard->StatusText(), "2 found items");
    EXPECT_EQ(Caption(), "Search");
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Captions(), QStringList({"Name", "CRC", "Category", "Size"}));
    EXPECT_EQ(List().Columns().at(0).width, 375);
    EXPECT_EQ(List().Columns().at(1).width, 75);
    Strings paths = Paths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Strings{a, b}));
    EXPECT_EQ(Row(0).at(1), Row(1).at(1));
    EXPECT_EQ(Row(0).at(1).size(), 9u); // "$" and eight hex digits
    // "same content" has 12 bytes, and 12 / 1024 is 0.01171875; the size is shown without
    // rounding.
    EXPECT_EQ(Row(0).at(3), "0.01171875 Kb.");
    EXPECT_EQ(Row(0).at(3), Row(1).at(3));
    // isHidden asks for the button's own state; isVisible would also depend on whether its page
    // and window are on screen.
    EXPECT_FALSE(wizard->Button2->isHidden());
    EXPECT_FALSE(wizard->Button3->isHidden());
    EXPECT_TRUE(wizard->Button3->isEnabled());
    EXPECT_TRUE(wizard->Button4->isHidden());
    // A null cursor means that each busy cursor set during the run was taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(wizard->KeyList.Empty());
}

TEST_F(SearchRunTest, ThreeEqualSizesOfWhichTwoIdentical) {
    const auto a = Write("a.txt", "abc");
    const auto b = Write("b.txt", "abc");
    // Also three bytes long, so the size alone does not rule this file out; its content has to.
    Write("c.txt", "xyz");
    AddLocation("");
    AddCategory("text");
    Press();
    EXPECT_EQ(wizard->StatusText(), "2 found items");
    EXPECT_EQ(Paths().size(), 2u);
    EXPECT_EQ(Sorted(Paths(), 0), a);
    EXPECT_EQ(Sorted(Paths(), 1), b);
}

TEST_F(SearchRunTest, NoEqualSizesLeavesNoColumnsAndTheButtonsAsTheyWere) {
    Write("a.txt", "1");
    Write("b.txt", "22");
    AddLocation("");
    AddCategory("alle");
    Press();
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(Caption(), "Search");
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(List().Columns().isEmpty());
    EXPECT_TRUE(wizard->Button2->isHidden());
    EXPECT_TRUE(wizard->Button3->isHidden());

    // Once shown, the buttons stay; a new result replaces the old columns.
    Write("c.txt", "1");
    // c.txt now equals a.txt, which gives the first pair and brings up the columns and buttons.
    Press();
    EXPECT_EQ(Rows(), 2);
    // Sizes are now 1, 2 and 3, so no file has a partner any more.
    Write("c.txt", "333");
    Press();
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_TRUE(List().Columns().isEmpty());
    EXPECT_FALSE(wizard->Button3->isHidden());
}

TEST_F(SearchRunTest, MasksComeFromTheChosenCategories) {
    const auto t1 = Write("t1.txt", "text twin");
    // The upper-case extension must still match the category's ".txt".
    const auto t2 = Write("t2.TXT", "text twin");
    Write("p1.jpg", "picture twin");
    Write("p2.jpg", "picture twin");
    // These two have 12 bytes, just like the two pictures. In the last run all four share one
    // size, and the content must split them into two pairs.
    Write("README", "no dot twin!");
    Write("LICENSE", "no dot twin!");
    // The empty files match "*.txt" and equal each other, yet they appear in none of the counts
    // below.
    Write("empty1.txt", "");
    Write("empty2.txt", "");
    AddLocation("");

    AddCategory("text");
    Press();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Sorted(Paths(), 0), t1);

    // This adds to "text" instead of replacing it: two text files and two pictures make four rows.
    AddCategory("alle"); // "*.*": a name without a dot matches nothing
    Press();
    EXPECT_EQ(Rows(), 4);

    wizard->extlijst->clear();
    AddCategory("nothing-of-the-kind"); // no mask at all: every file
    Press();
    // Three pairs: the texts, the pictures and the two names without a dot.
    EXPECT_EQ(Rows(), 6);
}

TEST_F(SearchRunTest, SubfoldersOnlyWhenAsked) {
    Write("a.txt", "twin");
    Write("deeper/b.txt", "twin");
    AddLocation("");
    AddCategory("alle");
    // Without subfolders the walk meets a.txt alone, and a single file has no twin.
    wizard->chkRecursive->setChecked(false);
    Press();
    EXPECT_EQ(Rows(), 0);
    wizard->chkRecursive->setChecked(true);
    Press();
    EXPECT_EQ(Rows(), 2);
}

// One way to press Search with something left out. The flags say which choices stay in place after
// a first, valid run; message is the text the refusal must show.
struct StartCheck {
    const char* name;
    bool category;
    bool location;
    const char* message;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const StartCheck& check, std::ostream* out) {
    *out << check.name;
}

class StartCheckTest : public SearchPageFixture,
                       public ::testing::WithParamInterface<StartCheck> {};

TEST_P(StartCheckTest, RefusesToStartAndEmptiesTheOldResult) {
    Write("a.txt", "twin");
    Write("b.txt", "twin");
    AddLocation("");
    AddCategory("alle");
    Press();
    ASSERT_EQ(Rows(), 2);

    if (!GetParam().category)
        wizard->extlijst->clear();
    if (!GetParam().location)
        wizard->dirlijst->clear();
    Press();
    // Exactly one message is expected, even when both choices are missing.
    EXPECT_EQ(messages.Texts(), QStringList{GetParam().message});
    EXPECT_EQ(messages.shown.at(0).kind, "message");
    EXPECT_EQ(Caption(), "Search");
    EXPECT_EQ(Rows(), 0);
    // The store behind the list must be emptied as well, not just the rows on the page.
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(wizard->StatusText(), "2 found items"); // no run, no new count
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// In the "Neither" case the category message wins, so the category has to be checked before the
// location. The lambda turns the name into part of the test's name, which may hold letters and
// digits but no blanks.
INSTANTIATE_TEST_SUITE_P(
    Checks, StartCheckTest,
    ::testing::Values(StartCheck{"NoCategory", false, true, "There must be a catagory selected!"},
                      StartCheck{"NoLocation", true, false,
                                 "There must a directory added to the list!"},
                      StartCheck{"Neither", false, false, "There must be a catagory selected!"}),
    [](const auto& p) { return std::string(p.param.name); });

class StopAndCloseTest : public SearchPageFixture {
protected:
    void SetUp() override {
        SearchPageFixture::SetUp();
        AddCategory("alle");
    }
    // True while folders are being walked, false again once the run compares the files it
    // recorded. Tests use it to choose the phase they interrupt.
    bool Walking() const { return wizard->ScannerWalking; }
    // Files of equal size whose first bytes agree: the passes read them whole.
    void Heavy() {
        // Eight files of 1 MiB that differ in their last byte alone, from 'A' for f0 to 'H' for
        // f7. No two are equal, so a difference shows only at the very end of each file.
        std::string body(1 << 20, 'h');
        for (int i = 0; i < 8; ++i) {
            body.back() = static_cast<char>('A' + i % 50);
            Write("heavy/f" + std::to_string(i) + ".txt", body);
        }
    }
};

TEST_F(StopAndCloseTest, StopDuringTheWalkOfTheFirstOfTwoLocations) {
    Crowd("a-first", 200);
    Write("b-second/x.txt", "twin");
    Write("b-second/y.txt", "twin");
    AddLocation("a-first");
    AddLocation("b-second");
    bool busy = false;
    // The first condition is polled at each event; the action then runs once, on the stack of the
    // outer Press(), so the locals it captures by reference are still alive.
    DuringRun([this] { return Walking(); },
              [&] {
                  busy = QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::BusyCursor;
                  EXPECT_EQ(Caption(), "Stop");
                  // The button reads "Stop" now, so this press asks the running search to end and
                  // does not begin another.
                  Press();
              });
    Press();
    EXPECT_TRUE(busy);
    // Stopped with the second location still to be searched, the button ends at "Start". With a
    // single location, as in the large-tree test, it ends at "Search".
    EXPECT_EQ(Caption(), "Start");
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Walking());

    // "Start" begins a new run, whose rows show as usual.
    Press();
    EXPECT_EQ(Caption(), "Search");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(wizard->StatusText(), "2 found items");
}

TEST_F(StopAndCloseTest, SearchPressedWhileTheStoppedRunUnwindsStartsOneRunAfterIt) {
    Crowd("a-first", 200);
    Write("b-second/x.txt", "twin");
    Write("b-second/y.txt", "twin");
    AddLocation("a-first");
    AddLocation("b-second");
    bool stillStopped = false;
    int nested = 0;
    // Four presses arrive within one event: stop, search, take that back, search again. Each one
    // flips the caption, but the run on the stack is still the first one. The wish for a new run
    // has to wait until that run has unwound.
    DuringRun([this] { return Walking(); },
              [&] {
                  Press(); // Stop
                  EXPECT_EQ(Caption(), "Search");
                  Press(); // Search again, at once
                  EXPECT_EQ(Caption(), "Stop");
                  // The first run has not yet seen its Stop: it must keep it.
                  stillStopped = wizard->StopRequested();
                  Press(); // and once more: nothing may start on top
                  EXPECT_EQ(Caption(), "Search");
                  Press();
                  EXPECT_EQ(Caption(), "Stop");
                  nested = wizard->SearchRunning() ? 1 : 0;
              });
    // Returns after both the stopped run and the one that followed it, so the two rows can be
    // checked straight away.
    Press();
    EXPECT_TRUE(stillStopped);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(wizard->SearchRunning());
    EXPECT_EQ(Caption(), "Search");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(wizard->StatusText(), "2 found items");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(StopAndCloseTest, TheWindowKeepsRespondingAndStopsAtOnceOnALargeTree) {
    // 5000 files leave a wide margin over the 1000 events after which the test stops the run.
    // Their sizes all differ, so there would be nothing to compare afterwards.
    Crowd("big", 5000);
    AddLocation("big");
    // The run lets events through at every directory entry (the fixture's
    // pump interval is 0), so the count of events served while it walks says
    // how far it got, however fast the machine is.
    constexpr int kStopAt = 1000;
    int walkingPumps = 0;
    int pumpsAfterStop = 0;
    bool stopped = false;
    auto* watch = new QTimer(wizard.get());
    watch->setInterval(0);
    // DuringRun would end its timer after acting, but this one has to go on counting after the
    // stop. The stopped branch comes first, so walkingPumps stays at 1000 from then on.
    QObject::connect(watch, &QTimer::timeout, watch, [&] {
        if (stopped) {
            ++pumpsAfterStop;
            return;
        }
        if (!Walking())
            return;
        // Comparing after the increment makes the press happen exactly once, at event number 1000.
        if (++walkingPumps == kStopAt) {
            stopped = true;
            Press();
            EXPECT_EQ(Caption(), "Search");
        }
    });
    watch->start();
    Press();
    // The lambda refers to locals of this test, so the timer must not fire again later.
    watch->stop();
    EXPECT_EQ(walkingPumps, kStopAt) << "the walk ended before the Stop";
    // The walk checks the flag after every entry: not one more pump.
    EXPECT_EQ(pumpsAfterStop, 0);
    EXPECT_FALSE(Walking());
    EXPECT_FALSE(wizard->SearchRunning());
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(Caption(), "Search");
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(StopAndCloseTest, ClosingDuringTheWalkEndsTheRun) {
    Crowd("a-first", 200);
    Write("b-second/x.txt", "twin");
    Write("b-second/y.txt", "twin");
    AddLocation("a-first");
    AddLocation("b-second");
    // Has to be listening before the run starts, because the window is closed from inside it.
    QSignalSpy closed(wizard.get(), &TScr_Wizard::Closed);
    DuringRun([this] { return Walking(); }, [this] { wizard->close(); });
    Press();
    // The signal must come once, not a second time when the interrupted run unwinds.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(wizard->ClosingDown());
    EXPECT_EQ(Caption(), "Start");
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_FALSE(wizard->SearchRunning());
}

// One way to interrupt a run, and the caption the button must show once that run has ended.
struct PassInterruption {
    const char* name;
    bool close;
    const char* caption; // a close leaves it as the run's start set it
};

void PrintTo(const PassInterruption& how, std::ostream* out) {
    *out << how.name;
}

// StopAndCloseTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface, which does not add a second one.
class PassInterruptionTest : public StopAndCloseTest,
                             public ::testing::WithParamInterface<PassInterruption> {};

TEST_P(PassInterruptionTest, DuringTheSizePassTheRunEndsWithNothing) {
    Heavy();
    AddLocation("heavy");
    bool acted = false;
    // No events are served between here and Press(), so the timer first fires inside the run. The
    // condition then waits for a moment outside the walk, when the files are being compared.
    DuringRun([this] { return !Walking(); },
              [&] {
                  acted = true;
                  if (GetParam().close)
                      wizard->close();
                  else
                      Press();
              });
    Press();
    // Without this check, a pass that never served an event would look like a failed stop further
    // down.
    ASSERT_TRUE(acted) << "the pass ended before it pumped";
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(wizard->FoundFiles.Empty());
    EXPECT_EQ(Caption(), GetParam().caption);
    EXPECT_FALSE(wizard->SearchRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Stop is a press of the button and turns the caption to "Search". Closing does not touch the
// button, so "Stop" remains.
INSTANTIATE_TEST_SUITE_P(Both, PassInterruptionTest,
                         ::testing::Values(PassInterruption{"Stop", false, "Search"},
                                           PassInterruption{"Close", true, "Stop"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(StopAndCloseTest, AFileThatCannotBeOpenedWarnsAndTheRunGoesOn) {
    // The folder's own files are recorded before its subfolders are walked.
    const auto a = Write("a.txt", "kept twin");
    const auto b = Write("b.txt", "kept twin");
    // All four texts have nine bytes, so gone.txt shares its size with others and has to be opened
    // for its checksum. With a unique size its absence might go unnoticed. Once it is gone,
    // stays.txt has no twin left, and the kept pair makes up the two rows.
    const auto gone = Write("gone.txt", "lost twin");
    Write("stays.txt", "lost twin");
    Crowd("later", 200);
    AddLocation("");
    // Events run once per directory entry: well past the top folder's few.
    int pumps = 0;
    bool acted = false;
    // The top folder has five entries, so after 40 events the walk is inside "later" and gone.txt
    // has been recorded. The && keeps events outside the walk from being counted.
    DuringRun([&] { return Walking() && ++pumps > 40; },
              [&] {
                  acted = true;
                  ::unlink(gone.c_str());
              });
    // Starts as true, so the check below also fails if the box never called back.
    bool busyOverTheBox = true;
    messages.onShown = [&](const auto&) { busyOverTheBox = QApplication::overrideCursor(); };
    Press();
    ASSERT_TRUE(acted) << "the walk ended before it pumped";
    EXPECT_FALSE(busyOverTheBox) << "the box waits for the user: no busy cursor over it";
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.at(0).kind, "warning");
    // Compares the beginning only, because the reason that follows comes from the system.
    EXPECT_TRUE(messages.shown.at(0).text.startsWith(
        QStringLiteral("Openen van %1 is mislukt: ").arg(QString::fromStdString(gone))))
        << messages.shown.at(0).text.toStdString();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Sorted(Paths(), 0), a);
    EXPECT_EQ(Sorted(Paths(), 1), b);
    EXPECT_EQ(Caption(), "Search");
}

TEST_F(StopAndCloseTest, FilesThatVanishDuringTheWalkDoNotEndTheRun) {
    // All files hold the same single byte, so each one that was recorded needs a checksum and
    // therefore has to be opened.
    for (int i = 0; i < 300; ++i)
        Write("v/file" + std::to_string(i) + ".txt", "x");
    AddLocation("v");
    DuringRun(
        [this] { return Walking(); },
        [this] {
            QDir(QFile::decodeName(QByteArray::fromStdString(base + "/v"))).removeRecursively();
        });
    Press();
    // Files not yet recorded are passed over; those recorded before cannot
    // be opened for their checksum, each with its warning. No error box.
    for (const auto& shown : messages.shown) {
        // Checks the kind of each message and not their number, which depends on how far the walk
        // had come when the folder was removed.
        EXPECT_EQ(shown.kind, "warning");
        EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Openen van ")))
            << shown.text.toStdString();
    }
    EXPECT_EQ(wizard->StatusText(), "0 found items");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Caption(), "Search");
    EXPECT_FALSE(wizard->SearchRunning());
}

TEST_F(SearchRunTest, MediaLayoutAfterLeavingTheLocationPageByTheRouteMap) {
    wizard->extlijst->clear();
    wizard->SetFilesMode(false); // as at start: Next on the Location page never pressed
    // The two "Zed" files differ in content, song and year, so only the artist can bring them
    // together. "abba" has no partner, and z3.txt names the same artist but is no audio file.
    const auto z1 = Write("z1.mp3", Tagged("audio one", "Song A", "Zed", "", "1999"));
    const auto z2 = Write("z2.mp3", Tagged("audio two!", "Song B", "Zed", "Best of", "2003"));
    Write("abba.mp3", Tagged("audio three", "Song C", "abba", "", ""));
    Write("z3.txt", Tagged("not audio", "Song A", "Zed", "", "1999"));
    AddLocation("");
    // Two clicks lead from the Location page to the Search page without its Next button, so the
    // mode set above must still hold on arrival.
    wizard->JvWizard1->RouteMap()->NextLink()->click();
    wizard->JvWizard1->RouteMap()->NextLink()->click();
    ASSERT_EQ(wizard->JvWizard1->ActivePage(), wizard->JvWizardPage4);
    ASSERT_FALSE(wizard->FilesMode());
    ChooseArtistCriterion();
    ASSERT_EQ(wizard->extlijst->count(), 4);

    Press();
    EXPECT_EQ(Captions(), QStringList({"Name", "Artist", "Song", "Album", "Year"}));
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(wizard->StatusText(), "2 found items");
    // Either file may come first, so the row to compare is chosen by its path.
    const Strings first = Row(0)[0] == z1 ? Row(0) : Row(1);
    // The cells follow the captions checked above; the missing album stays as an empty cell, so
    // the year does not move into its place.
    EXPECT_EQ(first, (Strings{z1, "Zed", "Song A", "", "1999"}));
    EXPECT_EQ(Sorted(Paths(), 1), z2);
}

class ResultCommandsTest : public SearchPageFixture {
protected:
    // Two groups of different sizes: 10 KiB and 9 KiB.
    void SearchTwoGroups() {
        // The two contents give four rows in two groups. As text "10 Kb." would sort before "9
        // Kb.", so these sizes tell a numeric sort from a textual one.
        Write("b10.txt", std::string(10 * 1024, 'b'));
        Write("a10.txt", std::string(10 * 1024, 'b'));
        Write("c9.txt", std::string(9 * 1024, 'c'));
        Write("d9.txt", std::string(9 * 1024, 'c'));
        AddLocation("");
        AddCategory("alle");
        Press();
        ASSERT_EQ(Rows(), 4);
    }
    void ClickHeader(int section) {
        QHeaderView* header = wizard->gevonden->header();
        // Aims at the middle of the section, because a press near its edge would start resizing
        // the column instead of sorting.
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    Strings Column(int c) const {
        Strings out;
        for (int i = 0; i < Rows(); ++i)
            out.push_back(Row(i).at(static_cast<std::size_t>(c)));
        return out;
    }
    void SetUp() override {
        SearchPageFixture::SetUp();
        // Simulated clicks and keys need a window that is laid out and on screen, with the Search
        // page in front, so the tests wait until it is exposed.
        wizard->resize(900, 600);
        wizard->JvWizard1->SetActivePage(wizard->JvWizardPage4);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    }
};

TEST_F(ResultCommandsTest, HeaderClicksSortTheStoreAndTheRowsFollow) {
    SearchTwoGroups();
    ClickHeader(3); // Size: by the number, 9 before 10
    EXPECT_EQ(Column(3), (Strings{"9 Kb.", "9 Kb.", "10 Kb.", "10 Kb."}));
    // Read through the view's model as well, to show that the visible rows follow the new order.
    EXPECT_EQ(wizard->gevonden->model()->index(0, 3).data().toString(), "9 Kb.");

    ClickHeader(1); // CRC: by checksum text
    Strings crcs = Column(1);
    EXPECT_TRUE(std::is_sorted(crcs.begin(), crcs.end()));
    const Strings before = Paths();
    ClickHeader(0); // Name: nothing
    ClickHeader(2); // Category: nothing
    EXPECT_EQ(Paths(), before);
    // The store itself has been reordered, so commands that go by row number reach the file shown
    // in that row.
    EXPECT_EQ(wizard->FoundFiles.Get(0).FileName, before.at(0));
}

TEST_F(ResultCommandsTest, CtrlCCopiesTheHeaderAndTheSelectedOrEveryRow) {
    SearchTwoGroups();
    auto line = [this](int i) {
        const Strings r = Row(i);
        // Fields are separated by tabs and lines end in CR LF. The header expected below has one
        // more tab after its last caption, which the rows do not have.
        return QString::fromStdString(r[0] + "\t" + r[1] + "\t" + r[2] + "\t" + r[3] + "\r\n");
    };
    const QString header = QStringLiteral("Name\tCRC\tCategory\tSize\t\r\n");
    wizard->gevonden->setFocus();
    // With nothing selected, the copy takes every row.
    wizard->gevonden->clearSelection();
    QTest::keyClick(wizard->gevonden, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), header + line(0) + line(1) + line(2) + line(3));

    auto* selection = wizard->gevonden->selectionModel();
    // Row 3 is selected before row 1, yet the copy must list them in the order of the list.
    selection->select(wizard->gevonden->model()->index(3, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(wizard->gevonden->model()->index(1, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(wizard->gevonden, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), header + line(1) + line(3));
}

TEST_F(ResultCommandsTest, PopupCommandsActOnTheFirstSelectedRow) {
    // Has to exist before the commands are triggered: it records what they ask the desktop to open
    // or show.
    platform::FakeDesktopServices desktop;
    SearchTwoGroups();
    wizard->Openfolder1->trigger(); // nothing selected: nothing
    wizard->Open1->trigger();
    EXPECT_TRUE(desktop.opened.isEmpty());

    // Row 2 is selected first, but "first" means topmost in the list, so row 1 is the one the
    // commands must use.
    auto* selection = wizard->gevonden->selectionModel();
    selection->select(wizard->gevonden->model()->index(2, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(wizard->gevonden->model()->index(1, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    wizard->Openfolder1->trigger();
    wizard->Open1->trigger();
    wizard->dada1->trigger();
    ASSERT_EQ(desktop.opened.size(), 2);
    // Opening the folder passes the directory of the file, with its closing slash; the file
    // command passes the full path. dada1 is recorded under properties and does not count as an
    // opening.
    EXPECT_EQ(QFile::encodeName(desktop.opened.at(0).toLocalFile()).toStdString(), base + "/");
    EXPECT_EQ(QFile::encodeName(desktop.opened.at(1).toLocalFile()).toStdString(), Row(1)[0]);
    EXPECT_EQ(desktop.properties, Strings{Row(1)[0]});
}

class SaveListTest : public SearchPageFixture {
protected:
    // The answer to the save dialog has to be queued before the click, because the click does not
    // return until the dialog has been answered.
    QByteArray SaveTo(const QString& name) {
        messages.saveFiles << name;
        wizard->Button3->click();
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }
    // Lies beside the "in" folder, so a list that has been saved is not picked up by a later
    // search of "in".
    QString Target() const { return tree.filePath(QStringLiteral("out/list")); }
};

TEST_F(SaveListTest, EqualFilesLayoutKeepsRawBytesQuotesAndEmptyFields) {
    const auto quoted = Write("in/say \"hi\".txt", "twin body");
    const auto odd = Write("in/caf\xe9-\xff.txt", "twin body");
    AddLocation("in");
    AddCategory("alle");
    Press();
    ASSERT_EQ(Rows(), 2);
    QDir().mkpath(tree.filePath(QStringLiteral("out")));

    const std::string crc = Row(0)[1];
    // Builds the expected line by hand: each field in quotes, a quote inside a path doubled,
    // semicolons between fields and CR LF at the end. The empty category still takes its place as
    // "", and the size is 9 / 1024 = 0.0087890625.
    auto lineOf = [&](const std::string& path) {
        std::string quotedPath;
        for (char c : path)
            quotedPath += c == '"' ? std::string("\"\"") : std::string(1, c);
        return "\"" + quotedPath + "\";\"" + crc + "\";\"\";\"0.0087890625 Kb.\"\r\n";
    };
    const QByteArray saved = SaveTo(Target());
    const std::string expected = lineOf(Row(0)[0]) + lineOf(Row(1)[0]);
    EXPECT_EQ(saved.toStdString(), expected);
    EXPECT_NE(saved.indexOf("say \"\"hi\"\".txt"), -1);
    // The bytes E9 and FF are not valid UTF-8 here; they must reach the file unchanged, not
    // replaced or escaped.
    EXPECT_NE(saved.indexOf("caf\xe9-\xff.txt"), -1);
    EXPECT_TRUE(odd == Row(0)[0] || odd == Row(1)[0]);
    (void)quoted;

    // The last name is offered again; a cancelled dialog says so.
    wizard->Button3->click();
    EXPECT_EQ(messages.lastSaveStart, Target());
    EXPECT_EQ(messages.Texts(),
              QStringList{"You did not select a directory for saving the report!"});
}

TEST_F(SaveListTest, MediaLayoutWritesFiveFieldsInTheStoreOrder) {
    wizard->SetFilesMode(false);
    ChooseArtistCriterion();
    // The contents differ in length as well as text, so the rows come from the shared artist,
    // whose quotes also test the doubling.
    const auto p1 = Write("m1.mp3", Tagged("one", "Say \"yes\"", "The \"Q\"", "", "2001"));
    const auto p2 = Write("m2.mp3", Tagged("two!", "No", "The \"Q\"", "Alb;um", ""));
    AddLocation("");
    Press();
    ASSERT_EQ(Rows(), 2);
    QDir().mkpath(tree.filePath(QStringLiteral("out")));
    const std::string l1 = "\"" + p1 + "\";\"The \"\"Q\"\"\";\"Say \"\"yes\"\"\";\"\";\"2001\"\r\n";
    // The semicolon in "Alb;um" is not escaped, since the quotes around the field already keep it
    // from splitting the line.
    const std::string l2 = "\"" + p2 + "\";\"The \"\"Q\"\"\";\"No\";\"Alb;um\";\"\"\r\n";
    const std::string saved = SaveTo(Target()).toStdString();
    EXPECT_TRUE(saved == l1 + l2 || saved == l2 + l1) << saved;
    // Ties the file to the page: the first saved line is p1's exactly when p1 is in the first row.
    EXPECT_EQ(saved.substr(0, l1.size()) == l1, Row(0)[0] == p1);
}

// A list saved once is never written over by a press that has no rows to
// give, though the button stays in view: after Back and Next (the page shows
// no rows, the store still holds the run), during a second run (media mode
// fills the store as it walks) and after a run that found nothing.
TEST_F(SaveListTest, APressWithNoRowsShownLeavesTheSavedListAlone) {
    // A missing file reads as empty. The first list is checked to be non-empty, so a deleted file
    // cannot pass for an unchanged one.
    auto savedNow = [this] {
        QFile file(Target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Queues a file name although no dialog should open. If the button did go ahead, it would
    // write over the list and the comparison would notice.
    auto pressSave = [this] {
        EXPECT_FALSE(wizard->Button3->isHidden());
        messages.saveFiles << Target();
        wizard->Button3->click();
    };
    QDir().mkpath(tree.filePath(QStringLiteral("out")));
    WizardControl& w = *wizard->JvWizard1;

    Write("in/a.txt", "twin body");
    Write("in/b.txt", "twin body");
    AddLocation("in");
    w.NextButton()->click();
    AddCategory("alle");
    w.NextButton()->click();
    ASSERT_EQ(w.ActivePage(), wizard->JvWizardPage4);
    Press();
    ASSERT_EQ(Rows(), 2);
    const QByteArray first = SaveTo(Target());
    ASSERT_FALSE(first.isEmpty());
    // Going back and forward clears the rows on the page but not the store, so a button that
    // looked at the store alone would save here.
    w.BackButton()->click();
    w.NextButton()->click();
    ASSERT_EQ(w.ActivePage(), wizard->JvWizardPage4);
    ASSERT_EQ(Rows(), 0);
    ASSERT_FALSE(wizard->FoundFiles.Empty());
    pressSave();
    EXPECT_EQ(savedNow(), first);

    wizard->SetFilesMode(false);
    ChooseArtistCriterion();
    Write("in/a.mp3", Tagged("one", "S", "A", "", ""));
    Write("in/b.mp3", Tagged("two", "S", "A", "", ""));
    bool pressed = false;
    // Waits for a moment when the run is still going and the store already holds something,
    // although the page shows no result yet.
    DuringRun([this] { return wizard->SearchRunning() && !wizard->FoundFiles.Empty(); },
              [&] {
                  pressed = true;
                  pressSave();
              });
    Press();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(savedNow(), first);
    // The run itself must end normally with the two "A" files, in spite of the press in its
    // middle.
    ASSERT_EQ(Rows(), 2);

    // With the artist changed to "B" neither file has a partner, so this run finds nothing.
    Write("in/b.mp3", Tagged("two", "S", "B", "", ""));
    Press();
    ASSERT_EQ(Rows(), 0);
    pressSave();
    EXPECT_EQ(savedNow(), first);
    // The presses without rows must be silent too: no warning and no note about a cancelled
    // dialog.
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.Texts().join('|').toStdString();
}

} // namespace
