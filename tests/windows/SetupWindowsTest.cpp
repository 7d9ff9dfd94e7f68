/*
 * Drives the category, profiles, criteria and about windows through their buttons and checks what
 * they list, report or hand to the wizard. The category and profiles windows take their contents
 * from the fixture's fake classes root while Start() builds them, so their tests fill the root
 * first and call Start() afterwards. Message boxes end up in the fake message service, whose
 * record the tests count and clear between steps. Choices made in the category and criteria
 * windows arrive in the wizard's extlijst, and that is where they are checked. The about tests do
 * without Start() and build their dialog on the stack.
 */
#include "WindowsFixture.h"
#include "windows/Scr_About.h"
#include "windows/widgets/CreditsPanel.h"
#include "windows/widgets/SortedListBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

namespace {

using Catalogue = std::vector<std::pair<std::string, std::string>>;

// Reduces the records to plain pairs in their stored order, so one comparison covers content,
// count and sorting together.
Catalogue CatalogueOf(const TScr_Extentie& window) {
    Catalogue out;
    for (const ext_Rec& rec : window.ExtRecList)
        out.emplace_back(rec.Extension, rec.PerceivedType);
    return out;
}

// Has no SetUp that calls Start(): a root filled after the windows are built would come too late
// for the scan.
class CategoryWindowTest : public WindowsFixture {
protected:
    QStringList Items() const { return Scr_Extentie->extlijst->Items(); }
    // A failed ASSERT in a helper returns from the helper alone; the calling test runs on, with
    // the category left unticked.
    void Tick(const QString& category) {
        const int row = Scr_Extentie->extlijst->IndexOfText(category);
        ASSERT_GE(row, 0) << category.toStdString();
        Scr_Extentie->extlijst->item(row)->setCheckState(Qt::Checked);
    }
    // The handover to the wizard happens on hiding, so the window has to be shown before the click
    // that closes it.
    void ShowAndClose() {
        Scr_Extentie->show();
        Scr_Extentie->JvButton3->click();
    }
};

TEST_F(CategoryWindowTest, CatalogueTakesExtensionKeysWithACategoryOnly) {
    // Two near misses sit among the keys: "audio/mpeg" has a category but no leading dot, and
    // .nocat has a class but no category. The lower-case "perceivedtype" of .mp3 must still be
    // found.
    root.Key(".txt", {{"", "text/plain"}, {"PerceivedType", "text"}})
        .Key("audio/mpeg", {{"PerceivedType", "audio"}})
        .Key(".mp3", {{"perceivedtype", "audio"}})
        .Key(".nocat", {{"", "application/x-thing"}})
        .Key(".JPG", {{"PerceivedType", "image"}})
        .Key(".Wav", {{"PerceivedType", "Audio"}})
        .Key(".blank", {{"PerceivedType", ""}})
        .Unopenable(".locked")
        .Key(".ogg", {{"PerceivedType", "audio"}});
    // Gives the unopenable key a category as well, so that its absence from the catalogue can come
    // only from the failed opening.
    root.Key(".locked", {{"PerceivedType", "audio"}});
    Start();

    // An empty category counts as one, hence .blank in front. The order goes by category before
    // extension: .Wav was added after .mp3 but precedes it, and .txt, added first, ends up last.
    EXPECT_EQ(CatalogueOf(*Scr_Extentie), (Catalogue{{".blank", ""},
                                                     {".Wav", "Audio"},
                                                     {".mp3", "audio"},
                                                     {".ogg", "audio"},
                                                     {".JPG", "image"},
                                                     {".txt", "text"}}));
    // One item per category, spelled as it sorts first; "alle" unticked.
    EXPECT_EQ(Items(), (QStringList{"", "alle", "Audio", "image", "text"}));
    for (int i = 0; i < Scr_Extentie->extlijst->count(); ++i)
        EXPECT_EQ(Scr_Extentie->extlijst->item(i)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Scr_Extentie->windowTitle(), "Extentie selectie");
    EXPECT_TRUE(Scr_Extentie->JvButton1->isHidden());
    EXPECT_FALSE(Scr_Extentie->isVisible());
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CategoryWindowTest, AnEmptyRootGivesAllAlone) {
    // The class name alone gives .x no category, so the catalogue stays empty, yet "alle" is
    // listed all the same.
    root.Key(".x", {{"", "a/b"}});
    Start();
    EXPECT_TRUE(Scr_Extentie->ExtRecList.empty());
    EXPECT_EQ(Items(), QStringList{"alle"});
}

TEST_F(CategoryWindowTest, EnumerationEndsQuietlyAtAFailingCall) {
    root.Key(".a", {{"PerceivedType", "audio"}}).Key(".b", {{"PerceivedType", "video"}});
    // The failing call comes after .a has been taken and before .b, so one record remains and no
    // box appears.
    root.failEnumAt = 1;
    Start();
    EXPECT_EQ(CatalogueOf(*Scr_Extentie), (Catalogue{{".a", "audio"}}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CategoryWindowTest, AnUnreadableCategoryStopsTheScanWithTheStandardErrorBox) {
    root.Key(".z", {{"PerceivedType", "video"}})
        .Key(".a", {{"PerceivedType", "audio"}})
        .BrokenValue(".bad", "PerceivedType")
        .Key(".c", {{"PerceivedType", "text"}});
    Start();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].text, "System Error.  Code: 13.\r\nThe data is invalid.");
    // Both records read before .bad are kept in the order they were added: sorted by category, .a
    // with "audio" would precede .z with "video". The tick list was not filled from them either
    // and holds just "alle".
    EXPECT_EQ(CatalogueOf(*Scr_Extentie), (Catalogue{{".z", "video"}, {".a", "audio"}}));
    EXPECT_EQ(Items(), QStringList{"alle"});
    // The program goes on: the other windows were made.
    EXPECT_NE(Scr_Criteria, nullptr);
}

TEST_F(CategoryWindowTest, HidingTransfersTickedCategoriesOnce) {
    root.Key(".mp3", {{"PerceivedType", "audio"}}).Key(".jpg", {{"PerceivedType", "image"}});
    Start();
    // This is the wizard's list, which receives the categories, not the tick list of the same name
    // in Scr_Extentie.
    auto& list = *wizard->extlijst;

    ShowAndClose(); // nothing ticked
    EXPECT_EQ(messages.Texts(), QStringList{"Er zijn is geen extentie geselecteerd!!!"});
    EXPECT_EQ(messages.shown[0].kind, "information");
    EXPECT_EQ(list.count(), 0);
    messages.shown.clear();

    Tick("image");
    Tick("alle");
    ShowAndClose();
    // The receiving list sorts: "image" was ticked first but stands second.
    EXPECT_EQ(list.Items(), (QStringList{"alle", "image"}));
    EXPECT_TRUE(messages.shown.isEmpty());

    // Same ticks again: one box per category still listed.
    ShowAndClose();
    EXPECT_EQ(messages.Texts(), (QStringList{"Is al aanwezig!", "Is al aanwezig!"}));
    EXPECT_EQ(list.count(), 2);
    messages.shown.clear();

    // A category deleted on the wizard comes back, without a message; the
    // title bar's close counts as hiding too.
    list.item(list.IndexOfText("image"))->setSelected(true);
    wizard->JvButton4->click();
    Scr_Extentie->show();
    Scr_Extentie->close();
    EXPECT_EQ(list.Items(), (QStringList{"alle", "image"}));
    // One box, for "alle", which was still listed; "image" had been deleted and was added without
    // a word.
    EXPECT_EQ(messages.Texts(), QStringList{"Is al aanwezig!"});
}

TEST_F(CategoryWindowTest, HiddenAddButtonEmptiesTheListAndShowsProfiles) {
    Start();
    wizard->extlijst->AddItem("audio");
    // The button is hidden, but click() works on a hidden button as long as it is enabled.
    Scr_Extentie->JvButton1->click();
    EXPECT_EQ(wizard->extlijst->count(), 0);
    EXPECT_TRUE(Scr_Profielen->isVisible());
}

// Leaves Start() to the tests, since the rows are built from whatever the root holds at that
// moment.
class ProfilesWindowTest : public WindowsFixture {};

TEST_F(ProfilesWindowTest, ListsUncategorisedTypesWithTheirDescriptions) {
    // Most keys fail one condition: .mp3 has a category, .odd leads to an empty description,
    // .noclass names no class and .dangling names a class without a key. That leaves .abc, .tar
    // and .TAR, the last two kept apart although they differ only in case.
    root.Key(".mp3", {{"", "audio/mpeg"}, {"PerceivedType", "audio"}})
        .Key("audio/mpeg", {{"", "MP3 audio"}})
        .Key(".tar", {{"", "application/x-tar"}})
        .Key(".TAR", {{"", "application/x-tar"}})
        .Key("application/x-tar", {{"", "Tar archive"}})
        .Key(".odd", {{"", "application/x-odd"}})
        .Key("application/x-odd", {{"", ""}})
        .Key(".noclass")
        .Key(".dangling", {{"", "application/x-gone"}})
        .Key(".abc", {{"", "text/vnd.abc"}})
        .Key("text/vnd.abc", {{"", "ABC notation"}});
    Start();
    EXPECT_EQ(Scr_Profielen->Rows(), (QStringList{".abc     ABC notation", ".tar     Tar archive",
                                                  ".TAR     Tar archive"}));
    // The number covers the whole root, extensions and classes alike: 11 keys were added above,
    // though they give 3 rows.
    EXPECT_EQ(Scr_Profielen->StatusBar1->currentMessage(), "11");
    EXPECT_EQ(Scr_Profielen->windowTitle(), "Scr_Profielen");
    EXPECT_TRUE(Scr_Profielen->ListView->isHeaderHidden());
    EXPECT_FALSE(Scr_Profielen->ListView->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(ProfilesWindowTest, AnUnreadableClassNameStopsTheBuildButNotTheProgram) {
    root.Key(".a", {{"", "x/a"}}).Key("x/a", {{"", "A file"}}).BrokenValue(".b", "");
    Start();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].kind, "error");
    // Even .a, complete and placed before the unreadable .b, gets no row: a scan that breaks off
    // shows nothing.
    EXPECT_TRUE(Scr_Profielen->Rows().isEmpty());
    EXPECT_NE(Scr_Criteria, nullptr);
}

TEST_F(ProfilesWindowTest, OkWantsAProfileName) {
    Start();
    Scr_Profielen->show();
    Scr_Profielen->Button2->click();
    EXPECT_EQ(messages.Texts(), QStringList{"moet nog een profiel naam ingevoerd worden!"});
    EXPECT_TRUE(Scr_Profielen->isVisible());
    Scr_Profielen->Edit1->setText("Muziek");
    Scr_Profielen->Button2->click();
    // Still the one message from the first click: with a name filled in, OK raises no further box.
    // The window stays open until Button3 is clicked.
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(Scr_Profielen->isVisible());
    Scr_Profielen->Button3->click();
    EXPECT_FALSE(Scr_Profielen->isVisible());
}

class CriteriaWindowTest : public WindowsFixture {
protected:
    // These tests put nothing in the root, so the windows can be built before the test body runs.
    void SetUp() override { Start(); }
};

TEST_F(CriteriaWindowTest, OkWritesOneLinePerCriterionInFixedOrder) {
    EXPECT_TRUE(Scr_Criteria->CheckBox5->isChecked());
    EXPECT_EQ(Scr_Criteria->windowTitle(), "Setting the criteria");
    Scr_Criteria->show();
    Scr_Criteria->CheckBox2->setChecked(true); // Artist
    Scr_Criteria->CheckBox4->setChecked(true); // Year
    Scr_Criteria->Button1->click();
    // Unticked criteria are written out as "= false" instead of being left out, so there are four
    // lines whatever is ticked.
    EXPECT_EQ(wizard->extlijst->Items(),
              (QStringList{"Song = false", "Artist = true", "Album = false", "Year = true"}));
    EXPECT_TRUE(wizard->UseArtist);
    EXPECT_FALSE(wizard->UseSong);
    EXPECT_FALSE(wizard->UseAlbum);
    EXPECT_TRUE(wizard->UseYear);
    EXPECT_FALSE(Scr_Criteria->isVisible());
    // Sorting has to be off for the fixed order to hold; a sorted list would put "Album = false"
    // before "Song = false".
    EXPECT_FALSE(wizard->extlijst->Sorted());

    // "&Add" again empties the list; Cancel leaves it empty and the flags be.
    wizard->JvButton3->click();
    Scr_Criteria->CheckBox2->setChecked(false);
    Scr_Criteria->Button2->click();
    EXPECT_EQ(wizard->extlijst->count(), 0);
    // Artist was unticked just before Cancel. That the flag is still true shows that the boxes
    // reach the wizard through OK and not as they change.
    EXPECT_TRUE(wizard->UseArtist);
    EXPECT_FALSE(Scr_Criteria->isVisible());
}

// Needs only the QApplication made for the suite; the wizard pointer stays empty, and resetting it
// in TearDown is harmless.
class AboutWindowTest : public WindowsFixture {};

TEST_F(AboutWindowTest, VersionAndMemoryTexts) {
    EXPECT_EQ(VersionTextOf(std::nullopt), "1.0");
    EXPECT_EQ(VersionTextOf(std::make_pair(1, 0)), "1.0");
    EXPECT_EQ(VersionTextOf(std::make_pair(2, 17)), "2.17");

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // Bytes divided by 1024, with at most two decimals and no trailing zeros: 536870912 / 1024 =
    // 524288, 1536 / 1024 = 1.5, and 1100 / 1024 = 1.074 shows as 1.07.
    EXPECT_EQ(KilobyteText(536870912, us), "524,288");
    EXPECT_EQ(KilobyteText(536870912, de), "524.288");
    EXPECT_EQ(KilobyteText(1536, us), "1.5");
    EXPECT_EQ(KilobyteText(1100, us), "1.07");
    EXPECT_EQ(KilobyteText(0, us), "0");
    // The C locale leaves out group separators by default, yet the text must be grouped here too.
    EXPECT_EQ(KilobyteText(536870912, QLocale::c()), "524,288");

    TSrc_About about;
    EXPECT_EQ(about.windowTitle(), "QVO Quelvo");
    EXPECT_EQ(about.VersionLabel->text(), "Version " + VersionText() + "   ");
    EXPECT_EQ(VersionText(),
              QString::asprintf("%d.%d", QUELVO_VERSION_MAJOR, QUELVO_VERSION_MINOR));
    // The real amount differs per machine, so only the fixed parts are compared; ShowMemory()
    // below gets a known amount for the full text.
    EXPECT_TRUE(about.FreeMem->text().startsWith("Physical memory:        "));
    EXPECT_TRUE(about.FreeMem->text().endsWith(" K"));
    about.ShowMemory(536870912, us);
    EXPECT_EQ(about.FreeMem->text(), "Physical memory:        524,288 K");
    EXPECT_EQ(about.Image1->toolTip(), "Hier Dubbelklikken");
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
}

TEST_F(AboutWindowTest, DoubleClicksStartAndStopTheCredits) {
    TSrc_About about;
    about.show();
    QTest::mouseDClick(about.Image1, Qt::LeftButton);
    EXPECT_TRUE(about.SecretPanel->Active());
    EXPECT_TRUE(about.Label1->isHidden());
    EXPECT_EQ(about.SecretPanel->Interval(), 30);
    // Ticking by hand takes one scroll step without waiting for the timer's interval.
    about.SecretPanel->Tick();
    EXPECT_EQ(about.SecretPanel->Offset(), 1);
    QTest::mouseDClick(about.Image1, Qt::LeftButton);
    EXPECT_FALSE(about.SecretPanel->Active());
    EXPECT_FALSE(about.Label1->isHidden());
    EXPECT_FALSE(about.VersionLabel->isHidden());

    // Left alone, the scroll runs once and ends by itself.
    about.Image1DblClick(about.Image1);
    int ticks = 0;
    // The limit ends the loop should the scroll fail to stop, and the check after it then reports
    // that.
    while (about.SecretPanel->Active() && ticks < 10000) {
        about.SecretPanel->Tick();
        ++ticks;
    }
    EXPECT_FALSE(about.SecretPanel->Active());
    // A step moves the offset by 1, so more ticks than the panel is high mean that the text
    // travelled at least its full height.
    EXPECT_GT(ticks, about.SecretPanel->height());
    EXPECT_FALSE(about.Label2->isHidden());
}

TEST_F(AboutWindowTest, EscapeAndEnterBothCloseWithOk) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        TSrc_About about;
        about.show();
        // A fresh dialog's result is 0, the value of Rejected. Setting -1 first shows that the key
        // itself brought Accepted, also for Escape, which a plain QDialog takes as a rejection.
        about.setResult(-1);
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
}

} // namespace
