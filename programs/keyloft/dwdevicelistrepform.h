#pragma once
// TDW_DeviceListRepForm: every access controller with its online state,
// versions and the card and event counters kept in DW_Device, as a grid
// ("Export" writes it to an .xlsx workbook) and as a printed report of one
// block per controller ("Print": preview, printer or PDF). The online
// column is a check box: ticked for online, empty for no answer to the
// probe, blank for not tested and for a probe answered without the
// controller. The controllers' passwords and opening codes are not read.

#include "basequeryrepform.h"

class QLabel;

class TDW_DeviceListRepForm : public TBaseQueryRepForm {
    Q_OBJECT

public:
    explicit TDW_DeviceListRepForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);

    QLabel *Label_TotalCountPrompt = nullptr;
    QLabel *Label_TotalCount = nullptr;

    void ApplyLanguage() override;
    void BuildReport(TReportDocument &report) const override;

    // The online state of DW_Device as the report's Online value: true for
    // 1, false for 2, null for 0, 3 and anything else.
    static QVariant Online2Of(const QVariant &online);

private:
    void SetUpFields();
};
