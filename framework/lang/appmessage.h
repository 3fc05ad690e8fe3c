#pragma once
// Message boxes, confirmations and file dialogs of every program go through
// one UI service, so that a program shows real boxes (the Qt Widgets
// service of the ui library) and a test answers them (TScriptedUIService).
// Box texts are plain text, never rich text.

#include "eabort.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { Ok, YesNo };
enum class TMsgResult { Ok, Yes, No };

class TUIService {
public:
    virtual ~TUIService() = default;
    // A modal box over the active window (or none).
    virtual TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                                  TMsgButtons buttons) = 0;
    // An empty result means the operator cancelled.
    virtual QString GetOpenFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString GetSaveFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString GetExistingDirectory(const QString &caption, const QString &dir) = 0;
};

// The installed service. Without one, boxes go to standard error and are
// answered OK / No, and file dialogs are cancelled.
TUIService &UIService();
// The caller keeps ownership; nullptr returns to the fallback.
void SetUIService(TUIService *service);

// Error box: the text, caption APP_ErrorTitle, error icon, OK.
void ShowError(const QString &text);
// Information box: the text, no caption, no icon, OK.
void ShowInfo(const QString &text);
// Question box: the text, caption APP_ConfirmTitle, Yes and No; true for Yes.
bool ShowConfirm(const QString &text);
// The error box, then EAbort: nothing after the call in the handler runs.
[[noreturn]] void ShowErrorAndAbort(const QString &text);
// A check's refusal (the text of a check that shows no box itself): an empty
// one passes, any other is shown as ShowErrorAndAbort shows it.
void AbortIfRefused(const QString &refusal);

// One event delivery of the application's dispatch (QApplication::notify):
// EAbort ends silently, any other exception in one error box with its
// message; the result is then false. Nothing leaves it.
bool RunGuarded(const std::function<bool()> &deliver) noexcept;

// A service for tests: records every box and dialog and answers from the
// queues (Yes / a cancelled dialog when a queue is empty).
class TScriptedUIService : public TUIService {
public:
    struct TBox {
        QString Text;
        QString Caption;
        TMsgIcon Icon;
        TMsgButtons Buttons;
    };
    QList<TBox> Boxes;
    QList<TMsgResult> Answers;  // for Yes/No boxes
    QStringList FileAnswers;    // for the file and folder dialogs
    QStringList FileDialogs;    // captions of the dialogs asked
    // The texts of the boxes shown, in order.
    QStringList BoxTexts() const;

    TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
    QString GetOpenFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString GetSaveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString GetExistingDirectory(const QString &caption, const QString &dir) override;

private:
    QString NextFile(const QString &caption);
};

// Installs a service for the lifetime of the object (tests).
class TUIServiceScope {
public:
    explicit TUIServiceScope(TUIService *service);
    ~TUIServiceScope();
    TUIServiceScope(const TUIServiceScope &) = delete;
    TUIServiceScope &operator=(const TUIServiceScope &) = delete;

private:
    TUIService *FPrevious;
};
