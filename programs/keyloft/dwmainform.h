#pragma once
// TMainForm: the access-control program's main window. Six large buttons
// open the device console, the card console, the pass rules and the three
// reports; the menu bar holds the custom card types, the password, the
// account, the language and exit. A button or item whose window the
// program does not have (its opener in KeyloftWindows() is empty) is
// hidden.
//
// From its first activation the window owns the program's device traffic:
// it checks that the command and online ports are free, starts the
// transport and runs the 20 ms event pump (TDWEventPump): each tick takes
// the queued commands, and a card-pass event that the duplicate filter
// finds new is stored by the pump's own thread through the access layer
// (only for a registered controller, once per controller, card and pass
// time), then answered. When either port is taken the window names it and
// closes, which ends the program.

#include <QMainWindow>

#include <memory>

class QAction;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class TDWEventPump;
class TLanguageMenu;
class TUDPCmd;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    QTabWidget *Page_DW = nullptr;
    QToolButton *Btn_DW_DeviceConsole = nullptr, *Btn_DW_CardConsole = nullptr, *Btn_DW_PassRule = nullptr,
                *Btn_DW_ReportDevice = nullptr, *Btn_DW_ReportCards = nullptr, *Btn_DW_ReportEvent = nullptr;
    QMenu *MM_File = nullptr, *MM_Language = nullptr, *MM_Help = nullptr;
    QAction *MM_Management_CardType = nullptr, *MM_Management_UploadEvents = nullptr,
            *MM_Management_ChgPassword = nullptr, *MM_Management_ChgAcct = nullptr,
            *MM_Management_Exit = nullptr, *MM_Help_Content = nullptr, *MM_Help_About = nullptr;
    QTimer *EventCheckTimer = nullptr;
    TLanguageMenu *Languages = nullptr;
    // True from creation until the first activation.
    bool FFirstActive = true;

    void ApplyLanguage();
    void ChangeLanguage(const QString &code);
    void CheckCurrLanguage();
    void ShowLanguageItems();
    // Shows the buttons and items whose windows the program has.
    void ShowWindowButtons();

    // The start of the device traffic (the first activation runs it once);
    // false when a port is taken or the transport did not start, and the
    // window then closes.
    bool StartWork();
    bool Working() const;
    // One tick of the event pump (TDWEventPump): its failures go to the
    // log and the tip window, never to a box, and the pump goes on.
    void EventCheckTimerTimer();

    void ChangePassword();
    void ChangeAccount();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FirstActivate();
    std::unique_ptr<TDWEventPump> FPump;
};
