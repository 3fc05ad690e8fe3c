/*
 * Drives a controller search from a dialog: a worker thread sends the requests, the transport
 * queues what comes back, and a timer on the window's own thread moves the queue into the list.
 * Rows are therefore created and marked on the window's thread, while the worker supplies its
 * progress and is told which addresses have answered. A search begins in StartSearch and ends in
 * StopSearch, whether the thread runs out, the user stops it or the window closes. The address
 * change reads the same queue while it waits for a confirmation, so it is refused during a search.
 */
#include "dmnetscanform.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "dmwinhelpers.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "udptransfer.h"
#include "utils.h"
#include "x470configmsg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kListenMs = 20;
constexpr int kIPRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// The four octets compared from the last to the first.
quint32 IPSortKey(const QString &ip)
{
    const quint32 a = ParseIPv4(ip).value_or(0);
    return (a & 0xFF) << 24 | (a & 0xFF00) << 8 | (a & 0xFF0000) >> 8 | a >> 24;
}

}  // namespace

QIcon TDM_TopDeviceSearchForm::StateImage(int image)
{
    // Every value except kImageNormal gives the red dot.
    const QColor fill = image == kImageNormal ? QColor(40, 170, 60) : QColor(220, 50, 40);
    QPixmap pix(14, 14);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(140));
    p.setBrush(fill);
    // The circle is inset by 1.5 on each side (1.5 + 11 + 1.5 = 14), which leaves room for the
    // outline inside the pixmap.
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return QIcon(pix);
}

TDM_TopDeviceSearchForm::TDM_TopDeviceSearchForm(QWidget *owner) : TBaseForm(owner), FTransfer(DMTransfer())
{
    setObjectName(QStringLiteral("TDM_TopDeviceSearchForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FImages[kImageConflict] = StateImage(kImageConflict);
    FImages[kImageNormal] = StateImage(kImageNormal);

    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(12, 10, 12, 10);
    auto *group = new QGroupBox(BKPanel);
    group->setObjectName(QStringLiteral("Group_NetworkDevice"));
    auto *groupLayout = new QVBoxLayout(group);
    ListView = new QTreeWidget(group);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setColumnCount(colCount);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setUniformRowHeights(true);
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setStretchLastSection(true);
    ListView->setColumnWidth(colIP, 130);
    ListView->setColumnWidth(colMac, 140);
    ListView->setColumnWidth(colMask, 120);
    ListView->setColumnWidth(colGate, 110);
    groupLayout->addWidget(ListView);
    ProgressBar = new QProgressBar(group);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, kX470SearchSteps);
    ProgressBar->setTextVisible(false);
    ProgressBar->setMaximumHeight(12);
    ProgressBar->hide();
    groupLayout->addWidget(ProgressBar);
    layout->addWidget(group, 1);
    FGroup = group;

    auto *buttons = new QHBoxLayout;
    Btn_Search = new QPushButton(BKPanel);
    Btn_Search->setObjectName(QStringLiteral("Btn_Search"));
    Btn_Config = new QPushButton(BKPanel);
    Btn_Config->setObjectName(QStringLiteral("Btn_Config"));
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    for (QPushButton *b : {Btn_Search, Btn_Config, Btn_Close}) {
        // Without this, Enter in the dialog could press one of these buttons, for example starting
        // or stopping a search.
        b->setAutoDefault(false);
        b->setMinimumWidth(88);
    }
    buttons->addWidget(Btn_Search);
    buttons->addStretch();
    buttons->addWidget(Btn_Config);
    buttons->addWidget(Btn_Close);
    layout->addLayout(buttons);

    FListenTimer = new QTimer(this);
    FListenTimer->setInterval(kListenMs);
    Connect(FListenTimer, &QTimer::timeout, this, [this] { ListenTick(); });
    Connect(Btn_Search, &QPushButton::clicked, this, [this] { Btn_SearchClick(); });
    Connect(Btn_Config, &QPushButton::clicked, this, [this] { Btn_ConfigClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    Connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!FInSearch)
            Btn_ConfigClick();
    });
    Connect(ListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortByColumn(column); });
    ExecConfig = [](TDM_X470ConfigForm &form) { return ExecModal(form); };

    // Only this window drains the configuration queue, so the transport
    // keeps the controllers' answers while it is open.
    FTransfer.SetKeepConfigMsgs(true);
    // Needs the group, the list and the three buttons, so it comes after all of them have been
    // created.
    ApplyLanguage();
    resize(660, 420);
}

TDM_TopDeviceSearchForm::~TDM_TopDeviceSearchForm()
{
    // The thread holds a reference to the transport, so it must be gone before the queue is
    // switched off and emptied; otherwise its last requests could still bring in answers.
    FThread.reset();  // ends and joins a search still running
    FTransfer.SetKeepConfigMsgs(false);
    FTransfer.ClearConfigMsg();
}

void TDM_TopDeviceSearchForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_NetworkScan);
    FGroup->setTitle(APP_DM_Label_NetworkDevice);
    ListView->setHeaderLabels(
        {APP_DM_Label_IP, APP_DM_Label_Mac, APP_DM_Label_Mask, APP_DM_Label_Gate, APP_DM_Label_Model});
    Btn_Search->setText(FInSearch ? APP_DM_Btn_Stop : APP_DM_Btn_Search);
    Btn_Config->setText(APP_DM_Btn_Config);
    Btn_Close->setText(APP_Btn_Close);
}

void TDM_TopDeviceSearchForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only the first showing starts a search by itself. The check inside the delayed call matters
    // because a search started in the meantime would otherwise be stopped and its list cleared.
    // With this window as the timer's context, the call is dropped if the window is destroyed
    // first.
    if (FFirstActive) {
        FFirstActive = false;
        // After the window is on screen, so its first paint is not held up.
        QTimer::singleShot(0, this, GuardedSlot([this] {
                               if (!FInSearch)
                                   StartSearch();
                           }));
    }
}

void TDM_TopDeviceSearchForm::done(int result)
{
    // However the window closes (Close, its frame, Escape), the search ends
    // here and its thread is joined before the window goes.
    StopSearch();
    TBaseForm::done(result);
}

// Btn_Search stays enabled because it serves as the Stop button. Close is disabled during a
// search, but Escape and the window frame still work and reach StopSearch through done.
void TDM_TopDeviceSearchForm::SetSearching(bool searching)
{
    FInSearch = searching;
    Btn_Config->setEnabled(!searching);
    Btn_Close->setEnabled(!searching);
    Btn_Search->setText(searching ? APP_DM_Btn_Stop : APP_DM_Btn_Search);
}

void TDM_TopDeviceSearchForm::StartSearch()
{
    // A running search is ended first, so there is at most one thread. If no request can be built
    // from ConfigIP, the abort happens before the list is cleared and the earlier results stay
    // visible.
    StopSearch();
    const auto pack = BuildX470SearchRequest(ConfigIP);
    if (!pack)
        ShowErrorAndAbort(APP_DM_Tip_X470InvalidIP);
    ListView->clear();
    // Answers to an earlier search or address change are not this search's.
    FTransfer.ClearConfigMsg();
    FThread = std::make_unique<TIPX470SearchThread>(FTransfer, Timings);
    // The request and the segment prefix must be in place before Start, because the thread works
    // from them.
    FThread->SearchPack = *pack;
    FThread->IPSeg = QString::fromLatin1(GetIPPrefix(ConfigIP));
    ProgressBar->setValue(0);
    ProgressBar->show();
    FListenTimer->start();
    FThread->Start();
    // New rows arrive in answer order, so the remembered sorting no longer applies and the next
    // click on a header sorts ascending.
    FCurrSort = -1;
    SetSearching(true);
}

void TDM_TopDeviceSearchForm::StopSearch()
{
    // Without a thread there is nothing to end, so StartSearch and done can call this at any time.
    if (!FThread)
        return;
    // The order matters: the thread is asked to end and joined before the queue is emptied, so no
    // request of this search goes out afterwards. FThread is released only after the last answers
    // are taken, because AddAnswer still marks their addresses in it.
    FThread->Terminate();
    FThread->WaitFor();
    FListenTimer->stop();
    // Answers that came in while the search ended still belong to it.
    TakeQueuedAnswers();
    FThread.reset();
    ProgressBar->hide();
    // Selects the first row so that Config has a controller to work on straight away.
    if (ListView->topLevelItemCount() > 0)
        ListView->setCurrentItem(ListView->topLevelItem(0));
    SetSearching(false);
}

void TDM_TopDeviceSearchForm::Btn_SearchClick()
{
    if (FInSearch)
        StopSearch();
    else
        StartSearch();
}

void TDM_TopDeviceSearchForm::ListenTick()
{
    // A search that has run out is closed here. StopSearch takes the remaining answers itself, so
    // the tick ends at once.
    if (FThread && !FThread->Running()) {
        StopSearch();
        return;
    }
    TakeQueuedAnswers();
    // FThread is tested again because taking the answers runs DeviceFound, which is the opener's
    // code.
    if (FThread && ProgressBar->value() != FThread->Pos())
        ProgressBar->setValue(FThread->Pos());
}

void TDM_TopDeviceSearchForm::TakeQueuedAnswers()
{
    // Empties the queue completely; messages that are not search answers are dropped.
    while (std::unique_ptr<TX470ConfigMsg> msg = FTransfer.PickConfigMsg()) {
        if (const auto *answer = dynamic_cast<const TX470ConfigMsg_Search *>(msg.get()))
            AddAnswer(*answer);
    }
}

void TDM_TopDeviceSearchForm::AddAnswer(const TX470ConfigMsg_Search &answer)
{
    if (FindListItem(answer.FIP, answer.FMacAddr))
        return;  // the same controller answering another request
    bool conflict = false;
    // The new row is not in the list yet, so -1 leaves no row out. Marking the first match is
    // enough for a third controller with the same address: the second arrival marked the first row
    // and itself, and the third marks the first row again and itself.
    for (int row : {FindDuplicateIP(answer.FIP, -1), FindDuplicateMac(answer.FMacAddr, -1)}) {
        if (row >= 0) {
            SetImage(ListView->topLevelItem(row), kImageConflict);
            conflict = true;
        }
    }
    // Tells the thread that this address has answered. Last octets below kX470FirstOctet are not
    // reported to it.
    const int octet = GetIPLastOctet(answer.FIP);
    if (FThread && octet >= kX470FirstOctet)
        FThread->SetIPReturn(octet, 1);
    auto *item = new QTreeWidgetItem;
    item->setText(colIP, answer.FIP);
    item->setText(colMac, answer.FMacAddr);
    item->setText(colMask, answer.FIPMask);
    item->setText(colGate, answer.FIPGate);
    item->setData(colIP, kIPRole, quint32(ParseIPv4(answer.FIP).value_or(0)));
    ListView->addTopLevelItem(item);
    const QString model = ReadModel(answer.FIP);
    item->setText(colModel, model);
    const int image = conflict ? kImageConflict : kImageNormal;
    SetImage(item, image);
    if (DeviceFound)
        DeviceFound(answer.FIP, answer.FMacAddr, model, image);
}

QString TDM_TopDeviceSearchForm::ReadModel(const QString &ip) const
{
    // The last octet decides: .243 is shown as PC without asking the device, .250 is asked with
    // the address bytes 00 00, and .10 with C0 C0.
    const int octet = GetIPLastOctet(ip);
    if (octet >= 241 && octet <= 246)
        return QStringLiteral("PC");
    const ByteString addr = octet >= 247 && octet <= 254 ? ByteString(2, '\0') : ByteString("\xC0\xC0", 2);
    return DMSender().ReadDevModel(ip, addr);
}

void TDM_TopDeviceSearchForm::SetImage(QTreeWidgetItem *item, int image)
{
    item->setIcon(colIP, FImages[image]);
    // The number is stored beside the icon because ImageOf reads the state back from it. A row
    // that has not been through here would read as 0, which is kImageConflict.
    item->setData(colIP, kImageRole, image);
}

int TDM_TopDeviceSearchForm::ImageOf(int row) const
{
    const QTreeWidgetItem *item = ListView->topLevelItem(row);
    return item ? item->data(colIP, kImageRole).toInt() : -1;
}

int TDM_TopDeviceSearchForm::FindDuplicateIP(const QString &ip, int itemIndex) const
{
    // itemIndex is the row to leave out, so that a controller being re-addressed does not collide
    // with itself; -1 compares with every row.
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (i != itemIndex && ListView->topLevelItem(i)->text(colIP) == ip)
            return i;
    return -1;
}

int TDM_TopDeviceSearchForm::FindDuplicateMac(const QString &mac, int itemIndex) const
{
    // Letter case is ignored, so aa-01 and AA-01 count as the same MAC.
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (i != itemIndex && ListView->topLevelItem(i)->text(colMac).compare(mac, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QTreeWidgetItem *TDM_TopDeviceSearchForm::FindListItem(const QString &ip, const QString &mac) const
{
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView->topLevelItem(i);
        if (item->text(colIP) == ip && item->text(colMac).compare(mac, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void TDM_TopDeviceSearchForm::SortByColumn(int column)
{
    int code;
    // FCurrSort holds 0 or 1 for the address ascending or descending, 2 or 3 for the MAC, and -1
    // for unsorted. Clicking the address header three times gives 0, 1, 0; a click on the MAC
    // header then gives 2. The other columns do not sort.
    if (column == colIP)
        code = FCurrSort == 0 ? 1 : 0;
    else if (column == colMac)
        code = FCurrSort == 2 ? 3 : 2;
    else
        return;
    FCurrSort = code;
    QTreeWidgetItem *current = ListView->currentItem();
    QList<QTreeWidgetItem *> items;
    while (ListView->topLevelItemCount() > 0)
        items << ListView->takeTopLevelItem(0);
    const bool descending = code == 1 || code == 3;
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        int order;
        if (column == colIP) {
            const quint32 ka = IPSortKey(a->text(colIP)), kb = IPSortKey(b->text(colIP));
            order = ka < kb ? -1 : ka > kb ? 1 : 0;
        } else {
            order = a->text(colMac).compare(b->text(colMac), Qt::CaseSensitive);
        }
        // Descending swaps the test instead of negating it, so equal rows compare false both ways,
        // as a sort requires, and keep their relative order.
        return descending ? order > 0 : order < 0;
    });
    ListView->addTopLevelItems(items);
    if (current)
        ListView->setCurrentItem(current);
}

bool TDM_TopDeviceSearchForm::WaitIPConfigAnswer(const QString &oldIP)
{
    // Blocks the window for at most the answer time; between looks at the
    // queue the thread sleeps, so the wait costs no processor.
    const uint32_t start = GetTickCount32();
    for (;;) {
        // The answer is matched by the old address. Other messages taken while waiting are
        // discarded. The queue is looked at before the clock, so an answer that is already there
        // counts even when the time has just run out.
        while (std::unique_ptr<TX470ConfigMsg> msg = FTransfer.PickConfigMsg()) {
            if (dynamic_cast<const TX470ConfigMsg_IPConfig *>(msg.get()) && msg->FIP == oldIP)
                return true;
        }
        if (GetTickDiff(start) > uint32_t(kConfigAnswerMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TDM_TopDeviceSearchForm::Btn_ConfigClick()
{
    QTreeWidgetItem *item = ListView->currentItem();
    if (FInSearch || !item)
        return;
    const QString oldIP = item->text(colIP);
    QString newIP, newMask, newGate, newMac;
    {
        // The entries are copied out so that the dialog is gone before the window blocks on the
        // answer. The row's index goes along for the duplicate checks, which must leave this row
        // out.
        TDM_X470ConfigForm form(this, this);
        form.Exec = ExecConfig;
        form.Ping = Ping;
        if (!form.DoConfig(ConfigIP, oldIP, item->text(colMac), ListView->indexOfTopLevelItem(item)))
            return;
        newIP = form.NewIP();
        newMask = form.NewMask();
        newGate = form.NewGate();
        newMac = form.NewMac();
    }
    bool ok = false;
    if (const auto request = BuildX470IPConfigRequest(oldIP, newIP, newMask, newGate, newMac)) {
        // A confirmation left over from an earlier change must not be taken for this one, so the
        // queue is emptied before sending. A request that cannot be built or sent counts as failed
        // without any waiting.
        FTransfer.ClearConfigMsg();
        ok =
            FTransfer.Send(oldIP, *request, FTransfer.Settings().PeerConfigPort) && WaitIPConfigAnswer(oldIP);
    }
    // The row takes the new values only after the controller has confirmed; otherwise it keeps the
    // old ones.
    if (ok) {
        item->setText(colIP, newIP);
        item->setText(colMac, newMac.toUpper());
        item->setText(colMask, newMask);
        item->setText(colGate, newGate);
        item->setData(colIP, kIPRole, quint32(ParseIPv4(newIP).value_or(0)));
    }
    ShowInfo(ok ? APP_DM_Tip_X470ConfigSucc : APP_DM_Tip_X470ConfigFail);
    // Both addresses are flushed even after a failure, since the controller may have changed over
    // without its confirmation arriving. A remembered neighbour entry would then lead to the wrong
    // hardware address.
    FlushNeighbourCache(oldIP);
    FlushNeighbourCache(newIP);
}
