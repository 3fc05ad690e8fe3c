/*
 * Shows messages and asks for files on behalf of code that does not know which user interface is
 * there. The free functions go through UIService(), which gives the installed service or, without
 * one, a console fallback. A refusal is shown first and then thrown as EAbort, which RunGuarded
 * ends without a second box; other exceptions get their box there. The scripted service records
 * what was asked and answers from prepared lists, and TUIServiceScope installs a service for the
 * length of a block. The installed pointer is not owned here, so a service must outlive its
 * installation.
 */
#include "appmessage.h"

#include "framework_strings.h"
#include "langlog.h"

#include <cstdio>

namespace {

// There is nobody to ask, so a question is answered No and a file dialog returns an empty name.
class TConsoleUIService : public TUIService {
public:
    TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon, TMsgButtons buttons) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
        return buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
    }
    QString GetOpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString GetExistingDirectory(const QString &, const QString &) override { return {}; }
};

// Returns the pointer by reference, so that reading and installing use the same variable.
TUIService *&Installed()
{
    static TUIService *service = nullptr;
    return service;
}

}  // namespace

TUIService &UIService()
{
    static TConsoleUIService fallback;
    TUIService *s = Installed();
    return s ? *s : fallback;
}

void SetUIService(TUIService *service)
{
    Installed() = service;
}

void ShowError(const QString &text)
{
    UIService().MessageBox(text, APP_ErrorTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

void ShowInfo(const QString &text)
{
    UIService().MessageBox(text, QString(), TMsgIcon::None, TMsgButtons::Ok);
}

bool ShowConfirm(const QString &text)
{
    // Any result other than Yes counts as a refusal.
    return UIService().MessageBox(text, APP_ConfirmTitle, TMsgIcon::Question, TMsgButtons::YesNo) ==
           TMsgResult::Yes;
}

void ShowErrorAndAbort(const QString &text)
{
    ShowError(text);
    // Control never returns to the caller, so the steps after the call are skipped.
    throw EAbort();
}

void AbortIfRefused(const QString &refusal)
{
    if (!refusal.isEmpty())
        ShowErrorAndAbort(refusal);
}

namespace {
// The box of an error that reached the dispatch. Nothing may leave the
// dispatch, not even the failure of the box itself: that goes to the log.
void ShowDispatchError(const QString &text) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // program.
    try {
        ShowError(text);
    } catch (const std::exception &e) {
        qCWarning(lcLang) << "the error box failed:" << e.what() << "- its text:" << text;
    } catch (...) {
        // Not a standard exception: nothing more to say about it.
        qCWarning(lcLang) << "the error box failed - its text:" << text;
    }
}
}  // namespace

// False means either that deliver returned it or that an exception was caught; the caller cannot
// tell which.
bool RunGuarded(const std::function<bool()> &deliver) noexcept
{
    try {
        return deliver();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowDispatchError(QString::fromUtf8(e.what()));
    } catch (...) {
        // Not a standard exception: the operator still learns that the
        // action failed.
        ShowDispatchError(QStringLiteral("Unknown error"));
    }
    return false;
}

TMsgResult TScriptedUIService::MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                                          TMsgButtons buttons)
{
    // Recorded before the answer is chosen. A plain Ok box takes nothing from Answers: with one No
    // prepared, ShowInfo leaves it for the ShowConfirm that follows. With no answers left, a
    // question gets Yes.
    Boxes.append({text, caption, icon, buttons});
    if (buttons == TMsgButtons::Ok)
        return TMsgResult::Ok;
    return Answers.isEmpty() ? TMsgResult::Yes : Answers.takeFirst();
}

QString TScriptedUIService::NextFile(const QString &caption)
{
    FileDialogs.append(caption);
    // The three dialogs draw on one list in the order of the calls; when it is used up they return
    // an empty name.
    return FileAnswers.isEmpty() ? QString() : FileAnswers.takeFirst();
}

QString TScriptedUIService::GetOpenFileName(const QString &caption, const QString &, const QString &)
{
    return NextFile(caption);
}

QString TScriptedUIService::GetSaveFileName(const QString &caption, const QString &, const QString &)
{
    return NextFile(caption);
}

QString TScriptedUIService::GetExistingDirectory(const QString &caption, const QString &)
{
    return NextFile(caption);
}

// The previous service is kept before the new one is installed, so nested scopes restore correctly
// when they end in reverse order.
TUIServiceScope::TUIServiceScope(TUIService *service) : FPrevious(Installed())
{
    SetUIService(service);
}

TUIServiceScope::~TUIServiceScope()
{
    SetUIService(FPrevious);
}

QStringList TScriptedUIService::BoxTexts() const
{
    QStringList out;
    for (const TBox &b : Boxes)
        out << b.Text;
    return out;
}
