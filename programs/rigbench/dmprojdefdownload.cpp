/*
 * Queues the IP controllers that follow a project default and writes that default into them one by
 * one. A derived constructor fills FParamIndexes and FValues in matching order, then passes its
 * filter to LoadControllers, which fills FControllers and sizes the progress bar. FCurrIndex is
 * the cursor over that list: DoDownloadStep works on the controller it points to and then advances
 * it, and HasMoreSteps compares it with the list's count. DownloadOne leaves one log line for a
 * controller that fails and nothing for one that succeeds.
 */
#include "dmprojdefdownload.h"

#include "deviceparam.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "dmwinhelpers.h"

#include <QProgressBar>

#include <vector>

namespace {

bool IsIPController(const TDeviceItem &d)
{
    return d.FDeviceType == dtIPC_DS || d.FDeviceType == dtIPC_CDS;
}

}  // namespace

TDM_BaseProjDefDownloadForm::TDM_BaseProjDefDownloadForm(QWidget *owner) : TDM_BaseDownloadForm(owner) {}

// Appends to FControllers without clearing it, so a second call on the same window would add its
// matches behind the first ones.
void TDM_BaseProjDefDownloadForm::LoadControllers(const std::function<bool(const TDeviceItem &)> &match)
{
    // The program loads the definitions at its start (with their texts);
    // read them here only where that has not happened.
    if (DMParams().TableCount() == 0)
        DMBiz().LoadParamDefineTable();
    TDeviceNameList top = DMBiz().LoadTopDeviceToList(false);
    while (!top.IsEmpty()) {
        // Take hands over ownership: a match moves on into FControllers, and any other device is
        // freed at the end of this pass.
        std::unique_ptr<TDeviceItem> d = top.Take(0);
        if (match(*d))
            FControllers.Add(std::move(d));
    }
    ProgressBar->setRange(0, FControllers.Count());
    ProgressBar->setValue(0);
}

void TDM_BaseProjDefDownloadForm::FormActivate()
{
    // The first name has to be shown here, because DoDownloadStep only announces the controller
    // that comes next.
    if (!FControllers.IsEmpty())
        ShowTip(FControllers[0]->FDeviceName);
    TDM_BaseDownloadForm::FormActivate();
}

void TDM_BaseProjDefDownloadForm::DoDownloadStep()
{
    if (FCurrIndex >= FControllers.Count())
        return;
    // The controller moves on whatever this one gave, also after an error.
    struct TNext {
        TDM_BaseProjDefDownloadForm *Form;
        // Runs when DoDownloadStep's scope ends, so DownloadOne can return early anywhere without
        // touching the cursor. If the cursor stayed put, HasMoreSteps would keep offering the same
        // controller.
        ~TNext()
        {
            Form->StepProgress();
            ++Form->FCurrIndex;
            // The bound is checked after the increment: with three controllers the last step
            // leaves FCurrIndex at 3, and no name is looked up.
            if (Form->FCurrIndex < Form->FControllers.Count())
                Form->ShowTip(Form->FControllers[Form->FCurrIndex]->FDeviceName);
        }
    } next{this};
    DownloadOne(*FControllers[FCurrIndex]);
}

void TDM_BaseProjDefDownloadForm::DownloadOne(const TDeviceItem &controller)
{
    if (!DeviceHasIP(controller)) {
        AddLog(controller, APP_DM_tip_InvalidIP);
        return;
    }
    const int state = DMSender().GetDevOnline2(controller, true);
    // Tested ahead of the general check below, which would otherwise log a device of another model
    // as not online.
    if (state == DM_OnlineOtherModel) {
        AddLog(controller, App_DM_Tip_InvalidDeviceModel);
        return;
    }
    if (state != DM_Online) {
        AddLog(controller, App_DM_Tip_DeviceNotOnline);
        return;
    }
    // params and values grow in step, so entry i of both belongs to FParamIndexes[i]. All
    // definitions are looked up before the single write.
    std::vector<const TDeviceParamItem *> params;
    QList<QVariant> values;
    for (int i = 0; i < FParamIndexes.size(); ++i) {
        const TDeviceParamItem *p =
            DMParams().FindParamItemByIndex(controller.FParamTableID, FParamIndexes[i]);
        if (!p) {
            // The controller's own table decides what it holds; one that
            // lacks a value is not written at all.
            AddLog(controller, WriteFailText());
            return;
        }
        params.push_back(p);
        // kNoTarget stands in if FValues is shorter than FParamIndexes.
        values << FValues.value(i, kNoTarget);
    }
    QList<bool> results;
    if (!DMSender().WriteMultiDeviceParam(controller.FIP, controller.GetUnifyAddr2(), params, values,
                                          results))
        AddLog(controller, WriteFailText());
}

// ---- guard-centre priority --------------------------------------------------

TDM_DownloadDefGLTransForm::TDM_DownloadDefGLTransForm(QWidget *owner) : TDM_BaseProjDefDownloadForm(owner)
{
    setObjectName(QStringLiteral("TDM_DownloadDefGLTransForm"));
    const TProjectInfo project = DMBiz().GetProjectInfo();
    for (int i = 0; i < 8; ++i) {
        // For example, i = 2 pairs parameter 35 with GL[2].
        FParamIndexes << 27 + 4 * i;
        FValues << project.GL[size_t(i)];
    }
    LoadControllers([](const TDeviceItem &d) { return IsIPController(d) && d.FUsedDefGLTrans; });
    // Called here because a virtual call made in the base constructor would not reach this class's
    // override.
    ApplyLanguage();
}

void TDM_DownloadDefGLTransForm::ApplyLanguage()
{
    TDM_BaseProjDefDownloadForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DownloadDefGLTrans);
}

// Logged both for a missing definition and for a failed write, so the log line alone does not tell
// them apart.
QString TDM_DownloadDefGLTransForm::WriteFailText() const
{
    return APP_DM_Tip_DownloadDefGLTransFail;
}

QString TDM_DownloadDefGLTransForm::SuccessText() const
{
    return APP_DM_Tip_DownloadDefGLTransSucceed;
}

// ---- event upload -----------------------------------------------------------

TDM_DownloadDefEventUpForm::TDM_DownloadDefEventUpForm(QWidget *owner) : TDM_BaseProjDefDownloadForm(owner)
{
    setObjectName(QStringLiteral("TDM_DownloadDefEventUpForm"));
    const TProjectInfo project = DMBiz().GetProjectInfo();
    for (int i = 0; i < 4; ++i) {
        // These indexes are consecutive, unlike the guard-unit ones, which are four apart: i = 3
        // gives 107.
        FParamIndexes << 104 + i;
        FValues << project.EventUpIP[size_t(i)];
    }
    LoadControllers(
        [](const TDeviceItem &d) { return IsIPController(d) && d.FSystemType == stM7 && d.FUseDefEventUp; });
    ApplyLanguage();
}

void TDM_DownloadDefEventUpForm::ApplyLanguage()
{
    TDM_BaseProjDefDownloadForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DownloadEventUp);
}

QString TDM_DownloadDefEventUpForm::WriteFailText() const
{
    return APP_DM_Tip_DownloadDefEventUpFail;
}

QString TDM_DownloadDefEventUpForm::SuccessText() const
{
    return APP_DM_Tip_DownloadDefEventUpSucc;
}
