#pragma once
// TBaseQueryRepForm: a read-only query grid with Query, Print, Export and
// Close. Derived windows bind Query and fill MQuery; Export writes the grid
// to an .xlsx workbook, Print shows the report (title = window caption,
// "n of N" page footers) in the print preview.

#include "baseform.h"
#include "reportpainter.h"

#include <memory>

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
    QPushButton *Btn_Close = nullptr, *Btn_Export = nullptr, *Btn_Print = nullptr, *Btn_Query = nullptr;
    QFrame *MPanel = nullptr;
    QTableView *MGrid = nullptr;
    TDataSetTableModel *MGridModel = nullptr;
    std::unique_ptr<TMyADODataSet> MQuery;

    void ApplyLanguage() override;
    // Opens (or re-runs) MQuery and shows its rows.
    void RunQuery();
    // The report of what the grid holds; Label_Title is the caption.
    TReportPainter BuildReport() const;
    void Btn_ExportClick();
    void Btn_PrintClick();
    // Writes the grid to the file (".xlsx" added when it has no suffix).
    bool ExportTo(const QString &fileName);
};
