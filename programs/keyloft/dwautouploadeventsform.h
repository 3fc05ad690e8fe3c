#pragma once
// TDW_AutoUploadEventsForm: while it is open, collects the pass events the
// access controllers hold into the database. It visits the controllers in
// a cycle, one per timer tick. An idle controller is asked how many events
// it holds once its rest (the "Device Timer" minutes) is over; one that
// holds events is read a batch per visit, with the other controllers
// visited in between, until it has none left. A batch that comes back empty
// sends the controller back to rest: it holds nothing more to read. The
// first visit runs as soon as the window is shown, and every controller is
// due then. A grid shows each controller's online state and counters.

#include "baseform.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QSpinBox;
class QPushButton;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TMyADODataSet;

struct TCheckItem {
    qint64 FCheckTick = 0;  // ms of the monotonic clock; 0: never checked
    bool FChecked = false;  // FCheckTick holds a check
    QString FDevType;
    QByteArray FDevAddress;
    QString FDeviceName;
    int FUpLoaded = 0;
    int FUnUpLoaded = 0;
    int FTotalCount = 0;
    QString FIP;
    QString FDeviceID;
    int FOnline = 0;
    bool FChanged = false;
};

class TDW_AutoUploadEventsForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_AutoUploadEventsForm(QWidget *owner = nullptr);
    ~TDW_AutoUploadEventsForm() override;
    void ApplyLanguage() override;

    // One visit of the controller at FCurrCheckIndex.
    void CheckDevice();
    void UploadTimerTimer();
    // The rest of an idle controller between two checks, in ms.
    qint64 RestMs() const;

    QList<TCheckItem> FCheckList;
    int FCurrCheckIndex = 0;
    // Milliseconds of a monotonic clock (tests move it on).
    std::function<qint64()> Now;

    std::unique_ptr<TMyADODataSet> MQuery;
    QTableView *Grid_Device = nullptr;
    TDataSetTableModel *GridModel = nullptr;
    QLabel *Label_Timer = nullptr, *Label_FTimer = nullptr, *Label_ScanTimer = nullptr,
           *Label_FScanTimer = nullptr;
    QSpinBox *Edit_Timer = nullptr, *Edit_ScanTimer = nullptr;
    QPushButton *Btn_Close = nullptr;
    QTimer *UploadTimer = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void WriteRow(const TCheckItem &item);
};
