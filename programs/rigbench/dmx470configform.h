#pragma once
// TDM_X470ConfigForm ("Network Device Config"): the new address of one
// network controller of the scan list. The first three octets stay those of
// the controller, the fourth is chosen; the MAC address keeps the maker's
// three bytes and ends in A8, the third and the fourth octet. OK checks the
// new address (inside the project's segment, not the gateway, not in the
// list, not answering an echo) and the new MAC (not in the list).

#include "baseform.h"
#include "dmicmpping.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The rows of the scan list the dialog checks against (the scan window).
class TX470ConfigLookup {
public:
    virtual ~TX470ConfigLookup() = default;
    // The first row other than itemIndex with exactly that address, -1 when none.
    virtual int FindDuplicateIP(const QString &ip, int itemIndex) const = 0;
    // The same for a MAC, compared without regard to case.
    virtual int FindDuplicateMac(const QString &mac, int itemIndex) const = 0;
};

class TDM_X470ConfigForm : public TBaseForm {
    Q_OBJECT

public:
    TDM_X470ConfigForm(QWidget *owner, const TX470ConfigLookup *lookup);

    QLabel *Label_NewIP = nullptr;
    QLineEdit *Edit_IP1 = nullptr;
    QLineEdit *Edit_IP2 = nullptr;
    QLineEdit *Edit_IP3 = nullptr;
    QSpinBox *SpinEdit_IP4 = nullptr;
    QLabel *Label_Mac = nullptr;
    QLineEdit *Edit_Mac[6] = {};
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    // How the dialog is shown (tests answer it); modal by default.
    std::function<int(TDM_X470ConfigForm &)> Exec;
    // The reachability check of a new address.
    std::function<TPingResult(const QString &ip)> Ping = [](const QString &ip) { return PingAddress(ip); };

    void ApplyLanguage() override;
    // Fills the dialog from the controller's row and shows it; true when it
    // was closed with OK.
    bool DoConfig(const QString &aIPSeg, const QString &aIP, const QString &aMac, int itemIndex);
    // Fills the dialog only.
    void Fill(const QString &aIPSeg, const QString &aIP, const QString &aMac, int itemIndex);

    QString NewIP() const;
    QString NewMask() const;
    QString NewGate() const;
    QString NewMac() const;

    void Btn_OKClick();

private:
    void IP4Changed();
    void CheckNewIP();
    void CheckNewMac();

    const TX470ConfigLookup *FLookup;
    QString FIPSeg;
    QString FOldIP;
    QString FOldMac;
    int FItemIndex = -1;
};
