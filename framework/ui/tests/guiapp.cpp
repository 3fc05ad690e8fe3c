/*
 * Creates the QApplication on the first TestApp() call and holds it until the registered
 * environment deletes it; the arguments are statics because QApplication keeps references to them.
 */
#include "guiapp.h"

#include <gtest/gtest.h>

namespace {
int g_argc = 1;
char g_arg0[] = "quorvin-ui-test";
char *g_argv[] = {g_arg0, nullptr};
QApplication *g_app = nullptr;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TestApp(); }
    void TearDown() override
    {
        delete g_app;
        g_app = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}  // namespace

QApplication &TestApp()
{
    if (!g_app)
        g_app = new QApplication(g_argc, g_argv);
    return *g_app;
}
