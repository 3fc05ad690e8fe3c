/*
 * Reads the project's fields and its enabled devices through the business object into plain text
 * lists, then lays those lists out as report bands. BuildDeviceReport does all the reading; Fill
 * and ShowPreview use only the strings held in TDeviceReport, so a preview shows the data as it
 * was when the report was built. Fill adds to the document it is given, and the order of its calls
 * is the order on paper.
 */
#include "dmdevicereport.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "reportpainter.h"
#include "utils.h"

TDeviceReport BuildDeviceReport(TDM_BizObject &biz)
{
    const TProjectInfo p = biz.GetProjectInfo();
    TDeviceReport r;
    r.ProjectTitle = APP_DM_Label_ProjInfoTitle;
    r.ProjectFields = {
        {APP_DM_Label_ProjectName, p.ProjectName},
        {APP_DM_Label_IPSeg, QString::fromLatin1(GetIPPrefix(p.IP))},
        {APP_DM_Label_DefGLInput, p.DefGLInput},
        {APP_DM_Label_IPCCount, QString::number(biz.GetIPCCount())},
        {APP_DM_Label_PCCount, QString::number(biz.GetPCCount())},
        {APP_DM_Label_GLCount, QString::number(biz.GetGLCount())},
        {APP_DM_Label_DSCount, QString::number(biz.GetDSCount())},
        {APP_DM_Label_IMCount, QString::number(biz.GetIMCount())},
        {APP_DM_Label_OtherCount, QString::number(biz.GetOtherCount())},
    };
    r.ListTitle = APP_DM_Label_DeviceListTitle;
    r.ListHeaders = {APP_DM_Label_IP, APP_DM_Label_Model, APP_DM_Label_DeviceName, APP_DM_Label_DeviceAddr};
    // Rows with equal IntIP are ordered by DevLevel, then DevIndex, then DeviceID. The cells below
    // follow the order of ListHeaders, so a new column has to go into both, and into the widths in
    // Fill.
    auto ds =
        biz.DB().OpenSQL(QStringLiteral("SELECT IP, ModelName, DeviceName, DevAddr FROM View_DM_Device "
                                        "WHERE Enabled = 1 ORDER BY IntIP, DevLevel, DevIndex, DeviceID"));
    for (ds->First(); !ds->Eof(); ds->Next())
        r.ListRows << QStringList{ds->FieldByName(QStringLiteral("IP"))->AsString(),
                                  ds->FieldByName(QStringLiteral("ModelName"))->AsString(),
                                  ds->FieldByName(QStringLiteral("DeviceName"))->AsString(),
                                  ds->FieldByName(QStringLiteral("DevAddr"))->AsString()};
    return r;
}

void TDeviceReport::Fill(TReportDocument &doc) const
{
    doc.FooterFormat = ReportFooterSlash;
    // Each page carries its own title, so the document's header is empty.
    doc.SetPageHeader(TReportBand(0));
    TReportBand title(14);
    // The text starts at 2 and is 10 high, which leaves 2 of the band's 14 free below it.
    title.AddText(0, 2, doc.PageWidth(), 10, ProjectTitle, TReportFont::Title, Qt::AlignCenter);
    title.Outline = ProjectTitle;
    doc.Add(title);
    QList<TReportField> fields;
    for (const auto &f : ProjectFields)
        fields << TReportField{f.first, f.second};
    TRecordBlockLayout layout;
    layout.Columns = 1;
    layout.LabelWidth = 60;
    layout.LineHeight = 8;
    layout.Separator = false;
    doc.Add(RecordBlock(fields, {}, layout));
    // Without this break the device list would start right below the project fields.
    doc.PageBreak();
    TReportBand listTitle(14);
    listTitle.AddText(0, 2, doc.PageWidth(), 10, ListTitle, TReportFont::Title, Qt::AlignCenter);
    listTitle.Outline = ListTitle;
    doc.Add(listTitle);
    AddTable(doc, ListHeaders, ListRows, {1.2, 1.4, 2.4, 1});
}

int TDeviceReport::ShowPreview(QWidget *parent) const
{
    TReportDocument doc;
    doc.Title = ProjectTitle;
    Fill(doc);
    return doc.ShowPreview(parent);
}
