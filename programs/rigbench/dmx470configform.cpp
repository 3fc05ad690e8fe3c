/*
 * Builds the address dialog, derives the new address and MAC from its boxes and checks them on OK.
 * Fill stores the row's old values and loads the widgets; a change of the last octet then rewrites
 * the end of the MAC. The New methods read the widgets each time, so they also give the result
 * after the dialog has closed. Each failed check aborts the OK click, so the dialog is accepted
 * only after both checks have passed.
 */
#include "dmx470configform.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "dmwinhelpers.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString Hex2(int value)
{
    // Keeps the low byte and pads it to two upper-case digits: 10 gives "0A", 200 gives "C8".
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TDM_X470ConfigForm::TDM_X470ConfigForm(QWidget *owner, const TX470ConfigLookup *lookup)
    : TBaseForm(owner), FLookup(lookup)
{
    setObjectName(QStringLiteral("TDM_X470ConfigForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);

    auto *ipRow = new QHBoxLayout;
    Label_NewIP = new QLabel(BKPanel);
    Label_NewIP->setMinimumWidth(60);
    ipRow->addWidget(Label_NewIP);
    auto makeOctet = [&](const char *name) {
        auto *e = new QLineEdit(BKPanel);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(3);
        e->setReadOnly(true);
        e->setEnabled(false);
        e->setAlignment(Qt::AlignCenter);
        e->setFixedWidth(48);
        ipRow->addWidget(e);
        ipRow->addWidget(new QLabel(QStringLiteral("."), BKPanel));
        return e;
    };
    Edit_IP1 = makeOctet("Edit_IP1");
    Edit_IP2 = makeOctet("Edit_IP2");
    Edit_IP3 = makeOctet("Edit_IP3");
    SpinEdit_IP4 = new QSpinBox(BKPanel);
    SpinEdit_IP4->setObjectName(QStringLiteral("SpinEdit_IP4"));
    // Keeps the network address .0, the gateway's .1 and the broadcast address .255 out of reach.
    SpinEdit_IP4->setRange(2, 254);
    SpinEdit_IP4->setMinimumWidth(64);
    ipRow->addWidget(SpinEdit_IP4);
    ipRow->addStretch();
    layout->addLayout(ipRow);

    auto *macRow = new QHBoxLayout;
    Label_Mac = new QLabel(BKPanel);
    Label_Mac->setMinimumWidth(60);
    macRow->addWidget(Label_Mac);
    for (int i = 0; i < 6; ++i) {
        auto *e = new QLineEdit(BKPanel);
        e->setObjectName(QStringLiteral("Edit_Mac%1").arg(i + 1));
        e->setMaxLength(2);
        e->setEnabled(false);
        e->setAlignment(Qt::AlignCenter);
        e->setFixedWidth(36);
        Edit_Mac[i] = e;
        macRow->addWidget(e);
        if (i < 5)
            macRow->addWidget(new QLabel(QStringLiteral("-"), BKPanel));
    }
    macRow->addStretch();
    layout->addLayout(macRow);

    auto *buttons = new QHBoxLayout;
    Btn_OK = new QPushButton(BKPanel);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    // Without auto-default, Enter in one of the boxes does not press either button.
    Btn_OK->setAutoDefault(false);
    Btn_Cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    layout->addStretch();
    layout->addLayout(buttons);

    // Also fires when Fill sets the octet from code, which is why Fill writes the MAC boxes last.
    Connect(SpinEdit_IP4, &QSpinBox::valueChanged, this, [this] { IP4Changed(); });
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    Exec = [](TDM_X470ConfigForm &form) { return ExecModal(form); };
    ApplyLanguage();
    adjustSize();
}

void TDM_X470ConfigForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_NetworkDeviceConfig);
    Label_NewIP->setText(APP_DM_Label_NewIP);
    Label_Mac->setText(APP_DM_Label_Mac);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

// The MAC is cut by position, two digits every three characters: in "00-1A-2B-3C-4D-5E" box 3
// starts at character 9 and gets "3C". The separator itself does not matter, but its width of one
// does.
void TDM_X470ConfigForm::Fill(const QString &aIPSeg, const QString &aIP, const QString &aMac, int itemIndex)
{
    FIPSeg = aIPSeg;
    FOldIP = aIP;
    FOldMac = aMac;
    FItemIndex = itemIndex;
    const QStringList octets = aIP.split(QLatin1Char('.'));
    QLineEdit *boxes[] = {Edit_IP1, Edit_IP2, Edit_IP3};
    // value(i) gives an empty text when the address has fewer parts, where indexing would be out
    // of range.
    for (int i = 0; i < 3; ++i)
        boxes[i]->setText(octets.value(i));
    // The spin box clamps to its range, so a missing or unreadable octet, read as 0, shows as 2.
    // If the value changes, IP4Changed overwrites the last three MAC boxes, and the loop below
    // puts the controller's own bytes back.
    SpinEdit_IP4->setValue(octets.value(3).toInt());
    // The MAC boxes show the controller's MAC until the octet is changed.
    for (int i = 0; i < 6; ++i)
        Edit_Mac[i]->setText(aMac.mid(i * 3, 2));
}

bool TDM_X470ConfigForm::DoConfig(const QString &aIPSeg, const QString &aIP, const QString &aMac,
                                  int itemIndex)
{
    Fill(aIPSeg, aIP, aMac, itemIndex);
    return Exec(*this) == QDialog::Accepted;
}

void TDM_X470ConfigForm::IP4Changed()
{
    const int octet = SpinEdit_IP4->value();
    if (octet >= 2 && octet <= 254)
        Edit_Mac[5]->setText(Hex2(octet));
    Edit_Mac[3]->setText(QStringLiteral("A8"));
    Edit_Mac[4]->setText(Hex2(Edit_IP3->text().toInt()));
}

QString TDM_X470ConfigForm::NewIP() const
{
    // The last octet passes through an integer, so it is written without leading zeros.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Edit_IP1->text(), Edit_IP2->text(), Edit_IP3->text())
        .arg(SpinEdit_IP4->text().trimmed().toInt());
}

QString TDM_X470ConfigForm::NewMask() const
{
    return QStringLiteral("255.255.255.0");
}

QString TDM_X470ConfigForm::NewGate() const
{
    // Taken from the project's segment, not from the address being edited.
    return QString::fromLatin1(GetIPPrefix(FIPSeg)) + QStringLiteral(".1");
}

QString TDM_X470ConfigForm::NewMac() const
{
    QStringList parts;
    for (int i = 0; i < 3; ++i)
        parts << Edit_Mac[i]->text();
    // Boxes typed or filled with one digit are padded, so "A" becomes "0a". Only these three bytes
    // are lowered; the first three keep the case they were filled with, so comparisons must ignore
    // case.
    for (int i = 3; i < 6; ++i)
        parts << Edit_Mac[i]->text().rightJustified(2, QLatin1Char('0')).toLower();
    return parts.join(QLatin1Char('-'));
}

void TDM_X470ConfigForm::CheckNewIP()
{
    // The checks on the text and the list come first, so the network is asked only about an
    // address that passed them.
    const QString ip = NewIP();
    // A controller outside the project's segment, or one given the gateway's
    // or an unusable address, would be unreachable after the change.
    if (!ParseIPv4(ip) || GetIPFirstOctet(ip) == 0)
        ShowErrorAndAbort(APP_DM_Tip_X470InvalidIP);
    if (QString::fromLatin1(GetIPPrefix(ip)) != QString::fromLatin1(GetIPPrefix(FIPSeg)))
        ShowErrorAndAbort(APP_DM_Tip_X470IPNotInSeg);
    if (ip == NewGate())
        ShowErrorAndAbort(APP_DM_Tip_X470IPIsGate);
    // FItemIndex leaves the controller's own row out, otherwise an unchanged address would count
    // as its own duplicate. Without a lookup the list check is skipped.
    if (FLookup && FLookup->FindDuplicateIP(ip, FItemIndex) >= 0)
        ShowErrorAndAbort(APP_DM_Tip_IPExist);
    // The controller itself may answer at its present address, which the echo check would take for
    // another device.
    if (ip == FOldIP)
        return;
    switch (Ping(ip)) {
    case TPingResult::Answered:
        ShowErrorAndAbort(APP_DM_Tip_IPUsedByOther);
        break;
    case TPingResult::CannotCheck:
        // Only informs: an echo check that cannot be made does not keep OK from going on.
        ShowInfo(APP_DM_Tip_X470IPCannotCheck);
        break;
    case TPingResult::NoAnswer:
        break;
    }
}

void TDM_X470ConfigForm::CheckNewMac()
{
    if (FLookup && FLookup->FindDuplicateMac(NewMac(), FItemIndex) >= 0)
        ShowErrorAndAbort(APP_DM_Tip_MacExist);
}

void TDM_X470ConfigForm::Btn_OKClick()
{
    CheckNewIP();
    CheckNewMac();
    accept();
}
