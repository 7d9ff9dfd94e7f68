// One QApplication for the result list tests.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class ResultListApp final : public ::testing::Environment {
public:
    void SetUp() override {
        // No session bus: the properties command must fall back to our own
        // window, and no real file manager may pop up during a test run.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quelvo-test-bus");
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "result_list";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new ResultListApp);

} // namespace
