/*
 * Edits one DW_Device row through the dataset of TBaseDBForm. The constructor gives MQuery its
 * statement, key and hooks and binds four line editors to fields. SetUpFields needs the fields of
 * an open query, so it runs from AfterOpen, and from ApplyLanguage when the query is active. An
 * address is tidied and checked as it is assigned to its field; the comparison with the other
 * controllers waits for MQueryBeforePost, which also derives IntIP from IP.
 */
#include "dwdeviceform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "utils.h"

#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>

namespace {
// The widths of the DW_Device columns the editors write.
constexpr int kNameLength = 50;
constexpr int kNoLength = 20;
// Fits the longest dotted address: four groups of three digits and three dots, 4 * 3 + 3 = 15.
constexpr int kIPLength = 15;
constexpr int kRemarkLength = 50;
}  // namespace

TDW_DeviceForm::TDW_DeviceForm(QWidget *owner, TMyADOConnection *db) : TBaseDBForm(owner, db)
{
    setObjectName(QStringLiteral("TDW_DeviceForm"));
    resize(380, 250);
    MPager->tabBar()->hide();
    MQuery->SQL = QStringLiteral(
        "SELECT DeviceID, DeviceName, DeviceNo, IP, IntIP, Remark, DevAddr, DevType, PublicEntrance, Online, "
        "EventCount_UpLoaded, CardCount_CPTotal, CardCount_CPDownloaded, CardCount_CPUnDownloaded, SYS_TSP "
        "FROM DW_Device WHERE DeviceID = ?");
    // Names the value for the single "?" above; it has to match the "RecID=" key in the caller's
    // parameters.
    MQueryParamNames = {QStringLiteral("RecID")};
    MQuery->KeyFieldName = QStringLiteral("DeviceID");
    MQuery->UpdateTable = QStringLiteral("DW_Device");
    MQuery->AutoGenKey = true;
    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    MQuery->OnNewRecord = [](TMyADODataSet &ds) {
        ds.FieldByName(QStringLiteral("DevAddr"))->SetAsString(QStringLiteral("0"));
        ds.FieldByName(QStringLiteral("DevType"))->SetAsString(QStringLiteral("NSW"));
        for (const char *f : {"PublicEntrance", "Online", "EventCount_UpLoaded", "CardCount_CPTotal",
                              "CardCount_CPDownloaded", "CardCount_CPUnDownloaded"})
            ds.FieldByName(QLatin1String(f))->SetAsInteger(0);
    };

    auto *form = new QFormLayout(MPage1);
    form->setContentsMargins(24, 20, 24, 12);
    form->setVerticalSpacing(12);
    // Label and edit are references to the member pointers, so the call fills them in. The order
    // of the calls is the order of the rows on the page.
    auto row = [&](QLabel *&label, TDBLineEdit *&edit, const char *name, const char *field, int maxLength) {
        label = new QLabel(MPage1);
        edit = new TDBLineEdit(MPage1);
        edit->setObjectName(QLatin1String(name));
        edit->SetField(MQuery.get(), QLatin1String(field));
        edit->setMaxLength(maxLength);
        edit->setMinimumWidth(200);
        form->addRow(label, edit);
    };
    row(Label_IP, Edit_IP, "Edit_IP", "IP", kIPLength);
    row(Label_DevNo, Edit_DevNo, "Edit_DevNo", "DeviceNo", kNoLength);
    row(Label_DevName, Edit_DevName, "Edit_DevName", "DeviceName", kNameLength);
    row(Label_Remark, Edit_Remark, "Edit_Remark", "Remark", kRemarkLength);
    Edit_IP->SetIPv4Mask();
    setTabOrder(Edit_IP, Edit_DevNo);
    setTabOrder(Edit_DevNo, Edit_DevName);
    setTabOrder(Edit_DevName, Edit_Remark);
    Edit_IP->setFocus();
    ApplyLanguage();
}

void TDW_DeviceForm::ApplyLanguage()
{
    TBaseDBForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceForm);
    Label_DevName->setText(APP_DW_Label_DeviceName);
    Label_DevNo->setText(APP_DW_Label_DeviceNo);
    Label_IP->setText(APP_DW_Label_DeviceIP);
    Label_Remark->setText(APP_DW_Label_DeviceRemark);
    if (MQuery->Active())
        SetUpFields();
}

void TDW_DeviceForm::InitData()
{
    TBaseDBForm::InitData();
    Edit_IP->setFocus();
}

// Can run repeatedly on the same open query: labels, flags and the hook are overwritten, not added
// to. DevAddr is required although it has no editor here; a new record meets that with the "0"
// from OnNewRecord.
void TDW_DeviceForm::SetUpFields()
{
    auto field = [this](const char *name) { return MQuery->FieldByName(QLatin1String(name)); };
    struct {
        const char *Name;
        const QString &Label;
        bool Required;
    } const fields[] = {{"DeviceName", APP_DW_Field_DeviceName, true},
                        {"DeviceNo", APP_DW_Field_DeviceNo, true},
                        {"IP", APP_DW_Field_DeviceIP, true},
                        {"Remark", APP_DW_Field_Remark, false},
                        {"DevAddr", APP_DW_Label_DevAddr, true}};
    for (const auto &f : fields) {
        TField *t = field(f.Name);
        t->DisplayLabel = f.Label;
        t->AllowEmpty = !f.Required;
    }
    field("IP")->BeforeAssignValue = [](TField *, QVariant &value) {
        if (value.isNull())
            return;
        QString ip = value.toString();
        ip.remove(QLatin1Char(' '));
        value = ip.isEmpty() ? QVariant() : QVariant(ip);
        if (!ip.isEmpty() && !IsValidIP(ip))
            ShowErrorAndAbort(APP_DW_Error_InvalidIP);
    };
}

// The record's own DeviceID goes along with each check so that an edited controller is not
// reported as a duplicate of itself.
void TDW_DeviceForm::MQueryBeforePost()
{
    TBaseDBForm::MQueryBeforePost();
    TDW_BizObject &biz = DWBiz();
    const QString id = MQuery->FieldByName(QStringLiteral("DeviceID"))->AsString();
    const QString ip = MQuery->FieldByName(QStringLiteral("IP"))->AsString();
    if (biz.CheckDevExists(ip, id))
        ShowErrorAndAbort(APP_DW_Error_DeviceAddrExists);
    if (biz.CheckDevNoExists(MQuery->FieldByName(QStringLiteral("DeviceNo"))->AsString(), id))
        ShowErrorAndAbort(APP_DW_Error_DeviceNoExists);
    if (biz.CheckDevNameExists(MQuery->FieldByName(QStringLiteral("DeviceName"))->AsString(), id))
        ShowErrorAndAbort(APP_DW_Error_DeviceNameExists);
    // IntIP has no editor, and the controller lists sort by it, so it must be set again whenever
    // IP may have changed.
    MQuery->FieldByName(QStringLiteral("IntIP"))->SetAsInteger(IPToIntIP(ip));
}
