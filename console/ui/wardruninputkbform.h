#pragma once
// The dial pad: the guard types a short address and chooses what to do
// with it (call, monitor, unlock, reset); the pad resolves the text into a
// device IP and a two-byte address and returns the chosen action.

#include "skinnedforms.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TDeviceItem;
class THSBaseCmd;

enum class TInputResult { irCancel, irCall, irMon, irUnLock1, irUnlock2, irResetIPC, irResetX470 };

class TWardrunInputKBForm : public TBaseBlackForm {
    Q_OBJECT

public:
    explicit TWardrunInputKBForm(QWidget *owner = nullptr);
    ~TWardrunInputKBForm() override;

    // Shows the pad modally; the chosen action, or irCancel.
    TInputResult DoInput();
    // A handset hang-up closes the pad with Cancel.
    void DoProcHSEvent(const THSBaseCmd &cmd);

    QByteArray FDevAddr;
    QString FIP;
    TInputResult FReturnType = TInputResult::irCancel;
    // The device found for the typed text, or null (owned by the pad).
    std::unique_ptr<TDeviceItem> FDevItem;
};
