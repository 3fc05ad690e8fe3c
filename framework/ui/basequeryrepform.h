#pragma once
// TBaseQueryRepForm: a read-only query grid with Query, Print, Export and
// Close. Derived windows bind Query and fill MQuery, put their filter
// controls into TopLayout (left of the buttons) and pick the grid's
// columns with MGridModel->SetColumns. Export writes the grid to an .xlsx
// workbook; Print shows the report in the report viewer. The report is the
// grid as a table under the window caption with "n of N" page footers,
// unless the window overrides BuildReport with bands of its own. Print and
// export take the columns the grid shows, in the order it shows them.

#include "baseform.h"
#include "reportpainter.h"

#include <memory>

class QHBoxLayout;
class QPushButton;
class QTableView;
class QFrame;
class TDataSetTableModel;
class TMyADOConnection;
class TMyADODataSet;

class TBaseQueryRepForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TBaseQueryRepForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    ~TBaseQueryRepForm() override;

    QFrame *TopPanel = nullptr;
    QHBoxLayout *TopLayout = nullptr;
    QPushButton *Btn_Close = nullptr, *Btn_Export = nullptr, *Btn_Print = nullptr, *Btn_Query = nullptr;
    QFrame *MPanel = nullptr;
    QTableView *MGrid = nullptr;
    TDataSetTableModel *MGridModel = nullptr;
    std::unique_ptr<TMyADODataSet> MQuery;

    void ApplyLanguage() override;
    // Opens (or re-runs) MQuery and shows its rows.
    void RunQuery();
    // The report's bands; Title (the caption) and the footer format are
    // set before. By default the grid's columns and rows as a table.
    virtual void BuildReport(TReportDocument &report) const;
    // The report as Print shows it.
    TReportDocument MakeReport() const;
    void Btn_ExportClick();
    void Btn_PrintClick();
    // Writes the grid's shown columns to the file (".xlsx" added when it
    // has no suffix).
    bool ExportTo(const QString &fileName);
};
