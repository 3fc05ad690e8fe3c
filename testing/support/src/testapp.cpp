#include "testapp.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

int g_argc = 1;
char g_arg0[] = "quorvin-test";
char *g_argv[] = {g_arg0, nullptr};

QCoreApplication *MakeCore(int &argc, char **argv)
{
    return new QCoreApplication(argc, argv);
}

struct TAppRequest {
    TTestAppKind Kind = TTestAppKind::Core;
    TTestAppFactory Make = &MakeCore;
    bool EnvironmentAdded = false;
};

// Function-local, so that requests from other files' static initialisers
// find it ready.
TAppRequest &Request()
{
    static TAppRequest request;
    return request;
}

std::mutex &Lock()
{
    static std::mutex lock;
    return lock;
}

// Owns the application the test program asked for by kind.
QCoreApplication *g_owned = nullptr;

class TTestAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TestApplication(); }
    void TearDown() override
    {
        delete g_owned;
        g_owned = nullptr;
    }
};

}  // namespace

bool RequireTestApplication(TTestAppKind kind, TTestAppFactory make)
{
    std::lock_guard lock(Lock());
    TAppRequest &r = Request();
    if (int(kind) > int(r.Kind)) {
        r.Kind = kind;
        r.Make = make;
    }
    if (!r.EnvironmentAdded) {
        r.EnvironmentAdded = true;
        ::testing::AddGlobalTestEnvironment(new TTestAppEnvironment);
    }
    return true;
}

QCoreApplication &TestApplication()
{
    std::lock_guard lock(Lock());
    if (!QCoreApplication::instance()) {
        QCoreApplication *app = Request().Make(g_argc, g_argv);
        // Made on demand without an environment (a plain database test):
        // it lives until the program ends, as Qt Sql's drivers need.
        if (Request().EnvironmentAdded)
            g_owned = app;
    }
    return *QCoreApplication::instance();
}
