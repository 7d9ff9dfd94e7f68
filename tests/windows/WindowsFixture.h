#pragma once
#include "support/FakeClassesRoot.h"
#include "support/FakeMessageService.h"
#include "windows/AppWindows.h"
#include "windows/Criteria.h"
#include "windows/Scr_Extenties.h"
#include "windows/Src_Profielen.h"
#include "windows/Wizard.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// The program's windows, created as at start-up over a fake classes root,
// with every message box and dialog answered by a fake.
class WindowsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quelvo-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    // Builds the windows; the root can be filled before.
    void Start() {
        wizard = std::make_unique<TScr_Wizard>();
        Scr_Wizard = wizard.get();
        Scr_Extentie = new TScr_Extentie(root, wizard.get());
        Scr_Profielen = new TScr_Profielen(root, wizard.get());
        Scr_Criteria = new TScr_Criteria(wizard.get());
    }

    void TearDown() override {
        // The windows go with the wizard, which first lets go of Scr_Wizard:
        // nothing hands over to it on hiding.
        wizard.reset();
        Scr_Extentie = nullptr;
        Scr_Profielen = nullptr;
        Scr_Criteria = nullptr;
    }

    platform::FakeMessageService messages;
    platform::FakeClassesRoot root;
    std::unique_ptr<TScr_Wizard> wizard;
};
