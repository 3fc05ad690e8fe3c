#pragma once
// TDM_TopDeviceSearchForm ("Network Scan"): runs the network-controller
// search and lists every controller that answers, with its address, MAC,
// mask, gateway and model; rows sharing an address or a MAC are marked as
// conflicts. "Config" re-addresses the selected controller. Each find is
// reported to the opener (the IP node window) through DeviceFound.
//
// The answers come from the transport's configuration queue on a 20 ms
// timer; every queued answer is taken, also those still queued when the
// search ends. Closing the window in any way ends the search and waits for
// its thread.

#include "baseform.h"
#include "dmx470configform.h"
#include "dmx470search.h"

#include <QIcon>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TX470ConfigMsg_Search;
class TUDPCmdTransfer;

class TDM_TopDeviceSearchForm : public TBaseForm, public TX470ConfigLookup {
    Q_OBJECT

public:
    enum TColumn { colIP, colMac, colMask, colGate, colModel, colCount };
    static constexpr int kImageConflict = 0;
    static constexpr int kImageNormal = 1;
    // How long the address change waits for the controller's confirmation.
    static constexpr int kConfigAnswerMs = 2000;

    // The state pictures of both windows: a red or a green dot.
    static QIcon StateImage(int image);

    explicit TDM_TopDeviceSearchForm(QWidget *owner = nullptr);
    ~TDM_TopDeviceSearchForm() override;

    QTreeWidget *ListView = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_Search = nullptr;
    QPushButton *Btn_Config = nullptr;
    QPushButton *Btn_Close = nullptr;

    // The segment's gateway address (prefix + ".1"), set by the opener.
    QString ConfigIP;
    // Called for every controller listed: address, MAC, model text, image.
    std::function<void(const QString &ip, const QString &mac, const QString &model, int image)> DeviceFound;
    // How the configuration dialog is shown (tests answer it).
    std::function<int(TDM_X470ConfigForm &)> ExecConfig;
    std::function<TPingResult(const QString &ip)> Ping = [](const QString &ip) { return PingAddress(ip); };
    TX470SearchTimings Timings;

    void ApplyLanguage() override;
    void StartSearch();
    void StopSearch();
    bool InSearch() const { return FInSearch; }
    const TIPX470SearchThread *SearchThread() const { return FThread.get(); }

    int FindDuplicateIP(const QString &ip, int itemIndex) const override;
    int FindDuplicateMac(const QString &mac, int itemIndex) const override;
    QTreeWidgetItem *FindListItem(const QString &ip, const QString &mac) const;
    int ImageOf(int row) const;

    void Btn_SearchClick();
    // The address change of the selected row.
    void Btn_ConfigClick();
    void SortByColumn(int column);

    // One listen-timer tick (public for tests that hold the timer).
    void ListenTick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void TakeQueuedAnswers();
    void AddAnswer(const TX470ConfigMsg_Search &answer);
    QString ReadModel(const QString &ip) const;
    void SetImage(QTreeWidgetItem *item, int image);
    void SetSearching(bool searching);
    bool WaitIPConfigAnswer(const QString &oldIP);

    TUDPCmdTransfer &FTransfer;
    std::unique_ptr<TIPX470SearchThread> FThread;
    QTimer *FListenTimer = nullptr;
    class QGroupBox *FGroup = nullptr;
    QIcon FImages[2];
    int FCurrSort = -1;
    bool FInSearch = false;
    bool FFirstActive = true;
};
