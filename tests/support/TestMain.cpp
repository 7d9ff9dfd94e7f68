// The main of every test program: GoogleTest's, run in a home of the tests'
// own (TestHome.h), emptied before each test.
#include "support/TestHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class FreshHome final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::TestHome::Reset(); }
};

} // namespace

int main(int argc, char** argv) {
    // First of all: nothing may read the user's home before it is replaced.
    testsupport::TestHome::Create();
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    const int result = RUN_ALL_TESTS();
    testsupport::TestHome::Remove();
    return result;
}
