#pragma once
// The downloads of the project's IP and common call tables into every
// device that holds them, one step per tick (TDM_BaseDownloadForm):
// - TDM_DownloadIPTableForm: the IP table into every enabled IP controller
//   (door-station and common-door-station) and guard unit;
// - TDM_DownloadCommonInputTableForm: the common table into every enabled
//   common-door-station controller and guard unit (door-station
//   controllers hold none); a common-door-station controller first gets
//   the project's third IP octet in parameter 26.
// A target's first step checks it (online and model), reads its capacity,
// clears the table and writes the first batch; each later step writes one
// batch. A target that fails a check is logged once and left; a refused
// batch is a log line of its own and the next batch still goes out. The
// other targets are still written. With no row or no target the download has
// nothing to do and ends at its first tick.

#include "deviceitem.h"
#include "dmcalltablewriters.h"
#include "dmdownloadform.h"
#include "dmwindowcatalog.h"

#include <memory>

class TDM_BaseCallTableDownloadForm : public TDM_BaseDownloadForm {
    Q_OBJECT

public:
    TTableRowList FRows;
    TDeviceItemList FDeviceList;
    int FCurrDevIndex = 0;

protected:
    TDM_BaseCallTableDownloadForm(TDMCallTable table, QWidget *owner);
    // The enabled top devices that match become the targets.
    void LoadTargets(const std::function<bool(const TDeviceItem &)> &match);
    // Work on a target after its checks, before its table is touched.
    virtual void PrepareTarget(const TDeviceItem &) {}
    void DoDownloadStep() override;
    bool HasMoreSteps() const override;
    void FormActivate() override;

private:
    bool StartTarget(const TDeviceItem &target);
    void NextDevice(int progressLeft);

    TDMCallTable FTable;
    std::unique_ptr<TDMTableDownload> FJob;
};

class TDM_DownloadIPTableForm : public TDM_BaseCallTableDownloadForm {
    Q_OBJECT

public:
    explicit TDM_DownloadIPTableForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
};

class TDM_DownloadCommonInputTableForm : public TDM_BaseCallTableDownloadForm {
    Q_OBJECT

public:
    explicit TDM_DownloadCommonInputTableForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    int FIPSeg = 0;  // third octet of the project's IP

protected:
    void PrepareTarget(const TDeviceItem &target) override;
};

// The common download with its result display off, for a window that
// merges its log (the catalog's CommonInputDownload).
TDMDownloadResult RunSilentCommonInputDownload(QWidget *owner);
