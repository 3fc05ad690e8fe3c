/*
 * Lets the user pick devices, tells each one to start tracing and writes the reports they send
 * into a read-only memo. The picker hands over its own copies of the ticked devices, and the trace
 * window keeps them until they are removed. In both windows the list widget and FDevices run in
 * parallel, row i showing device i, so neither may be sorted or changed without the other. Reports
 * enter through DoProcEvent and are matched to a listed device by IP and address; removing a
 * device or closing the window sends the stop command.
 */
#include "wardruntraceform.h"

#include "wardrunlog.h"
#include "deviceitem.h"
#include "bmpbutton.h"
#include "dmbiz.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "udpcmd.h"
#include "utils.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Tied to scope so that the cursor is restored on an exception too. Qt stacks override cursors, so
// each set needs exactly one restore.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Only the picker applies this test; AddDevices takes whatever it is given.
bool IsTraceable(const TDeviceItem &d)
{
    return d.FDeviceType == dtIPC_DS || d.FDeviceType == dtIPC_CDS || d.FDeviceType == dtGL;
}

}  // namespace

// ---- picker

TSelTraceDeviceForm::TSelTraceDeviceForm(const std::function<bool(const TDeviceItem &)> &isListed,
                                         QWidget *owner)
    : TBaseWhiteForm(owner)
{
    setObjectName(QStringLiteral("TSelTraceDeviceForm"));
    setWindowTitle(QStringLiteral("Select Device"));
    if (Label_Caption)
        Label_Caption->setText(windowTitle());
    resize(360, 400);
    auto *outer = new QVBoxLayout(ClientPanel);
    auto *label = new QLabel(QStringLiteral("Device"), ClientPanel);
    label->setObjectName(QStringLiteral("Label_SMonitor1"));
    outer->addWidget(label);
    CLB_Device = new QListWidget(ClientPanel);
    outer->addWidget(CLB_Device, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_OK = new QPushButton(APP_Btn_OK, ClientPanel);
    Btn_Cancel = new QPushButton(APP_Btn_Cancel, ClientPanel);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    Connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    const TDeviceNameList all = DM_BizObject().LoadTopDeviceToList(false);
    for (int i = 0; i < all.Count(); ++i) {
        const TDeviceItem &d = *all.Items(i);
        // An empty isListed excludes nothing. The skip comes before both the row and the stored
        // copy are made, so they stay aligned: if devices 0 and 2 pass, they become rows 0 and 1
        // and FDevices entries 0 and 1.
        if (!d.FEnabled || !IsTraceable(d) || (isListed && isListed(d)))
            continue;
        auto *entry = new QListWidgetItem(d.GetDeviceIPName(), CLB_Device);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        // The item shows a check box only once a check state has been set; the flag alone is not
        // enough.
        entry->setCheckState(Qt::Unchecked);
        FDevices.push_back(d.Clone());
    }
}

// Defined here because the header only forward-declares TDeviceItem, and destroying the unique_ptr
// elements needs the complete type.
TSelTraceDeviceForm::~TSelTraceDeviceForm() = default;

// Returns clones, so the result outlives the dialog and the dialog's own list stays intact.
std::vector<std::unique_ptr<TDeviceItem>> TSelTraceDeviceForm::GetSelList() const
{
    std::vector<std::unique_ptr<TDeviceItem>> out;
    for (int i = 0; i < CLB_Device->count(); ++i)
        if (CLB_Device->item(i)->checkState() == Qt::Checked)
            out.push_back(FDevices[size_t(i)]->Clone());
    return out;
}

// ---- trace window

TWardrunTraceForm::TWardrunTraceForm(QWidget *owner) : TBaseWhiteForm(owner)
{
    setObjectName(QStringLiteral("TWardrunTraceForm"));
    setWindowTitle(QStringLiteral("Trace"));
    if (Label_Caption)
        Label_Caption->setText(windowTitle());
    SetSizeable(true);
    if (ImgBtn_Min)
        ImgBtn_Min->hide();
    resize(779, 480);

    auto *outer = new QHBoxLayout(ClientPanel);
    auto *splitter = new QSplitter(Qt::Horizontal, ClientPanel);
    splitter->setObjectName(QStringLiteral("MonitorSplitter"));
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    LB_Device = new QListWidget(left);
    leftLayout->addWidget(LB_Device, 1);
    auto *buttons = new QHBoxLayout;
    Btn_Add = new QPushButton(QStringLiteral("Add"), left);
    Btn_Remove = new QPushButton(QStringLiteral("Remove"), left);
    buttons->addWidget(Btn_Add);
    buttons->addWidget(Btn_Remove);
    leftLayout->addLayout(buttons);
    Memo_Trace = new QPlainTextEdit(splitter);
    Memo_Trace->setReadOnly(true);
    Memo_Trace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Trace->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The limit counts text blocks, and a report takes at least two, its header and its message,
    // so 5000 blocks hold at most 2500 reports.
    Memo_Trace->setMaximumBlockCount(MaxTraceLines);
    splitter->addWidget(left);
    splitter->addWidget(Memo_Trace);
    // Index 1 is the memo: it takes the extra width when the window grows, while the device list
    // keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 520});
    outer->addWidget(splitter);

    // Re-arming tracing periodically stays off, as it always was: a device
    // keeps tracing until it is removed or the window closes.
    CheckTimer = new QTimer(this);
    CheckTimer->setInterval(5000);
    Connect(CheckTimer, &QTimer::timeout, this, &TWardrunTraceForm::CheckTimerTimer);

    // Passing IsDeviceInSel keeps devices already traced out of the picker. Cancel returns an
    // empty vector, which AddDevices treats as nothing to do.
    PickDevices = [this] {
        TSelTraceDeviceForm picker([this](const TDeviceItem &d) { return IsDeviceInSel(d); }, this);
        return picker.exec() == QDialog::Accepted ? picker.GetSelList()
                                                  : std::vector<std::unique_ptr<TDeviceItem>>();
    };
    Connect(Btn_Add, &QPushButton::clicked, this, &TWardrunTraceForm::Btn_AddClick);
    Connect(Btn_Remove, &QPushButton::clicked, this, &TWardrunTraceForm::Btn_RemoveClick);
}

// No stop command is sent here; closeEvent does that, so the window has to be closed before it is
// destroyed if the devices are to be told.
TWardrunTraceForm::~TWardrunTraceForm()
{
    LB_Device->clear();
    FDevices.clear();
}

bool TWardrunTraceForm::IsDeviceInSel(const TDeviceItem &dev) const
{
    for (const auto &d : FDevices)
        if (d->FDeviceID == dev.FDeviceID)
            return true;
    return false;
}

void TWardrunTraceForm::AddDevices(std::vector<std::unique_ptr<TDeviceItem>> devices)
{
    TBusyCursor busy;
    for (auto &d : devices) {
        // Each device is stored before the next is tested, so a repeat within the same batch is
        // skipped as well.
        if (IsDeviceInSel(*d))
            continue;
        LB_Device->addItem(d->GetDeviceIPName());
        // The move below leaves d null, but the device itself stays where it is, so this reference
        // remains valid even if the vector reallocates.
        const TDeviceItem &listed = *d;
        FDevices.push_back(std::move(d));
        WardrunCmdSender().StartTrace(listed.FIP, listed.GetUnifyAddr2());
    }
}

void TWardrunTraceForm::Btn_AddClick()
{
    if (PickDevices)
        AddDevices(PickDevices());
}

void TWardrunTraceForm::Btn_RemoveClick()
{
    const int row = LB_Device->currentRow();
    // currentRow is -1 when no row is current.
    if (row < 0 || row >= int(FDevices.size()))
        return;
    // The entry goes whether or not the device answered.
    WardrunCmdSender().StopTrace(FDevices[size_t(row)]->FIP, FDevices[size_t(row)]->GetUnifyAddr2());
    // takeItem passes ownership to the caller, hence the delete. The widget and the vector drop
    // the same index: after row 1 of three goes, the former row 2 is row 1 in both.
    delete LB_Device->takeItem(row);
    FDevices.erase(FDevices.begin() + row);
}

void TWardrunTraceForm::CheckTimerTimer()
{
    for (const auto &d : FDevices)
        WardrunCmdSender().StartTrace(d->FIP, d->GetUnifyAddr2());
}

void TWardrunTraceForm::closeEvent(QCloseEvent *event)
{
    // Stopped first so that no later tick starts tracing again in a device that was told to stop.
    CheckTimer->stop();
    for (const auto &d : FDevices)
        WardrunCmdSender().StopTrace(d->FIP, d->GetUnifyAddr2());
    TBaseWhiteForm::closeEvent(event);
}

void TWardrunTraceForm::DoProcEvent(const TUDPCmd &cmd)
{
    // Declared outside the branch because trace may point to it until the end of the method.
    TParse_Event_Trace_R own;
    // The cast gives null when the command carries no payload object or one of another class; the
    // raw bytes are then decoded here.
    const auto *trace = dynamic_cast<const TParse_Event_Trace_R *>(cmd.FParse.get());
    if (trace == nullptr) {
        own.FData = cmd.FCmdData;
        try {
            own.DoParseData();
        } catch (const std::exception &e) {
            // A trace line that does not read is shown as nothing; the
            // device will send more.
            qCWarning(lcWardrun) << "trace report from" << cmd.FFromIP << "not read:" << e.what();
            return;
        }
        trace = &own;
    }
    const QString now = FormatDateTimeStr(QStringLiteral("ddddd tt"), QDateTime::currentDateTime());
    QString header;
    // Both values must match, since the IP alone would not tell apart devices that share one.
    for (const auto &d : FDevices)
        if (d->FIP == cmd.FFromIP && d->GetUnifyAddr2() == trace->FDevAddr) {
            header = QStringLiteral("%1   Device:%2").arg(now, d->GetDeviceIPName());
            break;
        }
    // No listed device matched, for instance when a report arrives after its device was removed.
    // It is still shown, under its raw address.
    if (header.isEmpty())
        header = QStringLiteral("%1   IP:%2 DevAddr:%3")
                     .arg(now, cmd.FFromIP, QString::fromLatin1(BytesToHex(trace->FDevAddr).toUpper()));
    Memo_Trace->appendPlainText(header);
    Memo_Trace->appendPlainText(trace->FTraceMsg);
}
