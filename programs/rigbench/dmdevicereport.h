#pragma once
// The device report of the console: page 1 "Project Information" with the
// project's name, IP segment, default guard-unit input and the counts of
// its enabled devices by kind; page 2 "Device List" with every enabled
// device (IP, model, name, address) by IP and level. Each page's footer
// holds its number, "/" and the page count.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;
class TDM_BizObject;
class TReportDocument;

struct TDeviceReport {
    QString ProjectTitle;
    QList<QPair<QString, QString>> ProjectFields;
    QString ListTitle;
    QStringList ListHeaders;
    QList<QStringList> ListRows;

    // Page 1 and page 2 as bands of a report.
    void Fill(TReportDocument &doc) const;
    int ShowPreview(QWidget *parent) const;
};

TDeviceReport BuildDeviceReport(TDM_BizObject &biz);
