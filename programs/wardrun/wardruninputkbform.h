#pragma once
// The dial pad: the guard types a short address and chooses what to do
// with it (call, monitor, unlock, reset); the pad resolves the text into a
// device IP and a two-byte address and returns the chosen action.

#include "skinnedforms.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;
class TDeviceItem;
class THSBaseCmd;
class TMyADOConnection;

enum class TInputResult { irCancel, irCall, irMon, irUnLock1, irUnlock2, irResetIPC, irResetX470 };

// How a typed text is read: for a call, for a monitor (and the unlocks),
// or for a reset.
enum class TInputResolve { Call, Monitor, Reset };

struct TInputTarget {
    QString IP;
    QByteArray DevAddr;  // two bytes; empty for a reset without a device
    std::unique_ptr<TDeviceItem> DevItem;
};

// Resolves a dial-pad text; false when it names no device. A door station
// is typed by its number 1 to 12 (D0 D0 to DB DB); a 4-digit address part
// is an indoor monitor's packed decimal address (calls only). The database
// may be null (no device lookups then).
bool ResolveDialInput(const QString &text, TInputResolve how, TMyADOConnection *db, TInputTarget &out);

inline constexpr int DialPadMaxLength = 8;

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
    // The database of the lookups (null: the program's, when connected).
    TMyADOConnection *FDB = nullptr;

    // Keypad key ('0'-'9', 'A'-'J', '-'), Back and Clear, with their sounds.
    void KeyPress(QChar key);
    void Back();
    void Clear();
    // An action button: resolves the text and closes with OK; false (the
    // error box shown, the pad open) when it cannot.
    bool Action(TInputResult result);
    QString Text() const { return FText; }
    // The sound files played, newest last (tests read them).
    QStringList FPlayed;

    void ApplyLanguage() override;

    QLabel *InputLabel = nullptr;
    QPushButton *Btn_Call = nullptr, *Btn_Mon = nullptr, *Btn_UnLock1 = nullptr, *Btn_UnLock2 = nullptr,
                *Btn_ResetIPC = nullptr, *Btn_ResetX470 = nullptr, *Btn_Back = nullptr, *Btn_Clear = nullptr;

protected:
    void keyPressEvent(QKeyEvent *) override;
    void closeEvent(QCloseEvent *) override;

private:
    void Sound(const QString &name);
    void SetText(const QString &text);
    void Finish(bool ok);

    QString FText;
    bool FOk = false;
    class QEventLoop *FLoop = nullptr;
};
