/*
 * Writes one call table of the project into a list of devices, a step per tick, so the window
 * stays responsive between batches. The derived constructors build FRows first and then call
 * LoadTargets, because the progress range is computed from the row count. DoDownloadStep works on
 * the device at FCurrDevIndex: StartTarget creates FJob, later steps push batches through it, and
 * NextDevice drops it and moves on. FJob being null is therefore the sign that the current device
 * has not been started. Problems go to FLogList and do not stop the remaining devices.
 */
#include "dmcalltabledownload.h"

#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "dmwinhelpers.h"
#include "logunit.h"
#include "utils.h"

#include <QProgressBar>

TDM_BaseCallTableDownloadForm::TDM_BaseCallTableDownloadForm(TDMCallTable table, QWidget *owner)
    : TDM_BaseDownloadForm(owner), FTable(table)
{}

void TDM_BaseCallTableDownloadForm::LoadTargets(const std::function<bool(const TDeviceItem &)> &match)
{
    // Take(0) hands over ownership of the front item, so a device that does not match is freed at
    // the end of its pass and the targets keep the loaded order.
    TDeviceNameList top = DMBiz().LoadTopDeviceToList(false);
    while (!top.IsEmpty()) {
        std::unique_ptr<TDeviceItem> d = top.Take(0);
        if (match(*d))
            FDeviceList.Add(std::move(d));
    }
    // The range counts rows over all targets: 120 rows for 3 devices give 360. Each device has to
    // account for its full row count, whether it is written, skipped or broken off, or the bar
    // ends short.
    ProgressBar->setRange(0, int(FRows.size()) * FDeviceList.Count());
    ProgressBar->setValue(0);
    if (!FDeviceList.IsEmpty())
        ShowTip(FDeviceList[0]->FDeviceName);
}

void TDM_BaseCallTableDownloadForm::FormActivate()
{
    if (!FDeviceList.IsEmpty())
        ShowTip(FDeviceList[0]->FDeviceName);
    TDM_BaseDownloadForm::FormActivate();
}

bool TDM_BaseCallTableDownloadForm::HasMoreSteps() const
{
    return !FRows.empty() && FCurrDevIndex < FDeviceList.Count();
}

void TDM_BaseCallTableDownloadForm::NextDevice(int progressLeft)
{
    FJob.reset();
    StepProgress(progressLeft);
    ++FCurrDevIndex;
    if (FCurrDevIndex < FDeviceList.Count())
        ShowTip(FDeviceList[FCurrDevIndex]->FDeviceName);
}

bool TDM_BaseCallTableDownloadForm::StartTarget(const TDeviceItem &target)
{
    if (!DeviceHasIP(target)) {
        // A target with a row of its own was named already when its row
        // was left out: the operator reads the device once.
        const int before = int(FLogList.size());
        // The line is added first and then searched for: with 2 lines before it and the same text
        // at index 0, indexOf gives 0, which is below 2, and the new copy is removed.
        AddLog(target, APP_DM_tip_InvalidIP);
        if (FLogList.indexOf(FLogList.last()) < before)
            FLogList.removeLast();
        return false;
    }
    const int state = DMSender().GetDevOnline2(target, true);
    if (state == DM_OnlineOtherModel) {
        AddLog(target, App_DM_Tip_InvalidDeviceModel);
        return false;
    }
    if (state != DM_Online) {
        AddLog(target, App_DM_Tip_DeviceNotOnline);
        return false;
    }
    PrepareTarget(target);
    FJob = std::make_unique<TDMTableDownload>(target, FTable, FRows);
    FJob->ReadBatchEveryWrite = true;
    FJob->GoOnAfterFailedBatch = true;
    QString message;
    // When Begin fails FJob is still set; the caller must go through NextDevice, which resets it,
    // or the next step would write with a job that never began.
    if (!FJob->Begin(message)) {
        AddLog(target, message);
        return false;
    }
    return true;
}

void TDM_BaseCallTableDownloadForm::DoDownloadStep()
{
    if (!HasMoreSteps())
        return;
    const TDeviceItem &target = *FDeviceList[FCurrDevIndex];
    const int rows = int(FRows.size());
    // The handler compares the current device with the one this step began with, since an
    // exception may come after NextDevice has advanced; without that test a device would be
    // skipped. RowsLeft adds just the share not yet counted, and a device without a job adds all
    // its rows.
    try {
        if (!FJob && !StartTarget(target)) {
            NextDevice(rows);
            return;
        }
        QString message;
        if (!FJob->WriteNextBatch(message))
            AddLog(target, message);
        StepProgress(FJob->LastBatch());
        if (FJob->Done()) {
            // After a refused batch the device holds part of the table: the
            // line the writers give says how much.
            if (FJob->BatchRefused()) {
                FLogList << FJob->WrittenRowsLine();
                WriteLog(FLogList.last());
            }
            // Zero, because the batches have already moved the bar by this device's rows.
            NextDevice(0);
        }
    } catch (...) {
        // A database or other error of this target: it is left (the error
        // box follows from the step runner) and the others go on.
        if (FCurrDevIndex < FDeviceList.Count() && FDeviceList[FCurrDevIndex] == &target)
            NextDevice(FJob ? FJob->RowsLeft() : rows);
        throw;
    }
}

// ---- IP table ---------------------------------------------------------------------

TDM_DownloadIPTableForm::TDM_DownloadIPTableForm(QWidget *owner)
    : TDM_BaseCallTableDownloadForm(TDMCallTable::IP, owner)
{
    setObjectName(QStringLiteral("TDM_DownloadIPTableForm"));
    QStringList skipped;
    FRows = BuildIPCallRows(&skipped);
    FLogList << SkippedRowLines(skipped);
    LoadTargets([](const TDeviceItem &d) {
        return d.FDeviceType == dtIPC_DS || d.FDeviceType == dtIPC_CDS || d.FDeviceType == dtGL;
    });
    ApplyLanguage();
}

void TDM_DownloadIPTableForm::ApplyLanguage()
{
    TDM_BaseCallTableDownloadForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DownloadIPCallTable);
}

// ---- common table -----------------------------------------------------------------

TDM_DownloadCommonInputTableForm::TDM_DownloadCommonInputTableForm(QWidget *owner)
    : TDM_BaseCallTableDownloadForm(TDMCallTable::Common, owner)
{
    setObjectName(QStringLiteral("TDM_DownloadCommonInputTableForm"));
    FIPSeg = GetIPThirdOctet(DMBiz().GetProjectInfo().IP);
    QStringList skipped;
    FRows = BuildCommonCallRows(&skipped);
    FLogList << SkippedRowLines(skipped);
    LoadTargets([](const TDeviceItem &d) { return d.FDeviceType == dtIPC_CDS || d.FDeviceType == dtGL; });
    ApplyLanguage();
}

void TDM_DownloadCommonInputTableForm::ApplyLanguage()
{
    TDM_BaseCallTableDownloadForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DownloadCommonCallTable);
}

void TDM_DownloadCommonInputTableForm::PrepareTarget(const TDeviceItem &target)
{
    // The controller forms the common rows' addresses from this octet; a
    // refused write leaves its old value and the table is still written.
    if (target.FDeviceType == dtIPC_CDS && FIPSeg >= 0 && FIPSeg <= 255)
        DMSender().WriteOneByteDevParam(target.FIP, target.GetUnifyAddr2(), 26, uint8_t(FIPSeg));
}

TDMDownloadResult RunSilentCommonInputDownload(QWidget *owner)
{
    TDM_DownloadCommonInputTableForm form(owner);
    // Must be set before the dialog runs. The log is returned for a cancelled run too, with
    // completed false.
    form.FShowResult = false;
    const bool completed = ExecModal(form) == QDialog::Accepted;
    return {completed, form.FLogList};
}
