#pragma once
// The services the program's windows work with: the access-control
// database work and the runner of their modal windows. The program runs on
// its process-wide objects; a test points the windows at its own for a
// while with TDWServicesScope.

#include <functional>

class QDialog;
class TDW_BizObject;

// Shows a dialog modally and returns its result (QDialog::exec).
using TModalRunner = std::function<int(QDialog &)>;

struct TDWServices {
    // Null (empty) members stand for the process-wide objects.
    TDW_BizObject *Biz = nullptr;
    // A test's runner sees which window a command opens without running
    // its loop.
    TModalRunner ModalRunner;
};

TDW_BizObject &DWBiz();
const TModalRunner &DWModalRunner();

class TDWServicesScope {
public:
    explicit TDWServicesScope(TDWServices services);
    ~TDWServicesScope();
    TDWServicesScope(const TDWServicesScope &) = delete;
    TDWServicesScope &operator=(const TDWServicesScope &) = delete;

private:
    TDWServices FPrevious;
};
