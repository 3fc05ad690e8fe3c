/*
 * Builds a window with a button row above a table and ties the table to one dataset. MQuery owns
 * the rows, MGridModel reads them through a raw pointer and MGrid shows the model, so RunQuery has
 * to end by reloading the model. Print and export start from that model and the grid's shown
 * columns; neither runs the query, so they take the rows as last loaded.
 */
#include "basequeryrepform.h"

#include "appmessage.h"
#include "basedbforms.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "xlsxexport.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TBaseQueryRepForm::TBaseQueryRepForm(QWidget *owner, TMyADOConnection *db)
    : TBaseForm(owner), MQuery(std::make_unique<TMyADODataSet>(FormConnection(db)))
{
    resize(751, 479);
    setWindowTitle(QStringLiteral("Query"));
    MQuery->LockType = TLockType::ltBatchOptimistic;
    MQuery->CommandTimeout = 600;

    TopPanel = new QFrame(BKPanel);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(45);
    TopLayout = new QHBoxLayout(TopPanel);
    auto *top = TopLayout;
    // The stretch comes first and pushes the buttons right. A filter control needs insertWidget at
    // an index before them; addWidget would place it after Btn_Close.
    top->addStretch();
    auto button = [this](const char *name) {
        auto *b = new QPushButton(TopPanel);
        b->setObjectName(QLatin1String(name));
        // The fixed width is a minimum too, which KeepButtonTextsWhole in the base raises when a
        // caption needs more than 81 pixels.
        b->setFixedSize(81, 32);
        b->setAutoDefault(false);
        return b;
    };
    Btn_Query = button("Btn_Query");
    Btn_Print = button("Btn_Print");
    Btn_Export = button("Btn_Export");
    Btn_Close = button("Btn_Close");
    for (QPushButton *b : {Btn_Query, Btn_Print, Btn_Export, Btn_Close})
        top->addWidget(b);

    MPanel = new QFrame(BKPanel);
    MPanel->setObjectName(QStringLiteral("MPanel"));
    MGrid = new QTableView(MPanel);
    MGrid->setObjectName(QStringLiteral("MGrid"));
    MGridModel = new TDataSetTableModel(MQuery.get(), this, false);
    MGrid->setModel(MGridModel);
    MGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto *mp = new QVBoxLayout(MPanel);
    mp->setContentsMargins(0, 0, 0, 0);
    mp->addWidget(MGrid);

    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(TopPanel);
    v->addWidget(MPanel, 1);

    // Result 11 is neither QDialog::Accepted (1) nor Rejected (0).
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(11); });
    Connect(Btn_Export, &QPushButton::clicked, this, [this] { Btn_ExportClick(); });
    Connect(Btn_Print, &QPushButton::clicked, this, [this] { Btn_PrintClick(); });
    ApplyLanguage();
}

TBaseQueryRepForm::~TBaseQueryRepForm()
{
    // MQuery is released right after this body, but child objects go only later, in the QObject
    // base; a model left to its parent would outlive the dataset it points to.
    delete MGridModel;
    MGridModel = nullptr;
}

void TBaseQueryRepForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Btn_Query->setText(APP_Btn_Query);
    Btn_Print->setText(APP_Btn_Print);
    Btn_Export->setText(APP_Btn_Export);
    Btn_Close->setText(APP_Btn_Close);
}

void TBaseQueryRepForm::RunQuery()
{
    if (MQuery->Active())
        MQuery->Requery();
    else
        MQuery->Open();
    MGridModel->Reload();
}

void TBaseQueryRepForm::BuildReport(TReportDocument &report) const
{
    AddModelTable(report, *MGridModel, GridShownColumns(*MGrid));
}

TReportDocument TBaseQueryRepForm::MakeReport() const
{
    TReportDocument report;
    report.Title = windowTitle();
    BuildReport(report);
    return report;
}

bool TBaseQueryRepForm::ExportTo(const QString &fileName)
{
    QString name = fileName;
    // Only a missing suffix is filled in: "sales" becomes "sales.xlsx", while "sales.2024" already
    // has one and stays. The export is the same whatever the suffix.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xlsx");
    QString error;
    if (!ExportModelToXlsx(*MGridModel, name, &error, GridShownColumns(*MGrid))) {
        ShowError(error);
        return false;
    }
    return true;
}

void TBaseQueryRepForm::Btn_ExportClick()
{
    const QString file = UIService().GetSaveFileName(APP_Btn_Export, QString(),
                                                     QStringLiteral("Excel File (*.xlsx);;All File (*)"));
    // The result can be dropped, since ExportTo has already shown the error.
    if (!file.isEmpty())
        ExportTo(file);
}

void TBaseQueryRepForm::Btn_PrintClick()
{
    MakeReport().ShowPreview(this);
}
