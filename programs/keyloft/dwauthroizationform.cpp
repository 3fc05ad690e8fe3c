/*
 * Lets the operator choose entrances and hands the chosen controller records to the caller. The
 * constructor loads the records into FDevList and gives them to the entrance lists; Btn_OKClick
 * closes the dialog once those lists report a choice. FDevList keeps the records for as long as
 * the dialog exists.
 */
#include "dwauthroizationform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwentrancelists.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TDW_AuthroizationForm::TDW_AuthroizationForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_AuthroizationForm"));
    resize(520, 380);
    GB_Authorization = new QGroupBox(BKPanel);
    GB_Authorization->setObjectName(QStringLiteral("GB_Authorization"));
    Entrances = new TDWEntranceLists(GB_Authorization);
    auto *gl = new QVBoxLayout(GB_Authorization);
    gl->addWidget(Entrances);
    Btn_OK = new QPushButton(BKPanel);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    for (QPushButton *b : {Btn_OK, Btn_Cancel}) {
        b->setFixedSize(81, 30);
        b->setAutoDefault(false);
    }
    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(GB_Authorization, 1);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(Btn_OK);
    h->addWidget(Btn_Cancel);
    v->addLayout(h);

    FDevList = DWBiz().GetDeviceList();
    Entrances->ResetToPublic(FDevList);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    // Cancel ends with 2, which is neither QDialog's Accepted (1) nor its Rejected (0), so a
    // caller has to test for Accepted.
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(2); });
    ApplyLanguage();
}

TDW_AuthroizationForm::~TDW_AuthroizationForm()
{
    // The lists are a child widget and outlive this body, so they let go of the records before
    // these are deleted.
    Entrances->Clear();
    qDeleteAll(FDevList);
}

void TDW_AuthroizationForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_AuthroizationForm);
    GB_Authorization->setTitle(APP_DW_Label_Autorization);
    Entrances->ApplyLanguage();
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

QList<TDRDeviceItem *> TDW_AuthroizationForm::Authorised() const
{
    return Entrances->Authorised();
}

void TDW_AuthroizationForm::Btn_OKClick()
{
    // An empty choice must not reach accept(): this relies on ShowErrorAndAbort leaving by an
    // exception.
    if (Authorised().isEmpty())
        ShowErrorAndAbort(APP_DW_Error_SelectEntrance);
    accept();
}
