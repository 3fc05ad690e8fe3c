#pragma once
// TDW_CardEventsForm: one card's pass events, newest first. "Refresh"
// reads the events stored in the controllers that hold the card (every
// card's events of those controllers are taken in), one batch per 100 ms
// tick; "Delete" removes the selected event from the database.

#include "baseform.h"
#include "dwrecords.h"

#include <memory>

class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class TDataSetTableModel;
class TMyADODataSet;

class TDW_CardEventsForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_CardEventsForm(QWidget *owner = nullptr);
    ~TDW_CardEventsForm() override;
    void ApplyLanguage() override;

    // Opens the card's events and shows the dialog modally.
    int ViewEvent(const QString &cardNo);
    void OpenEvents(const QString &cardNo);

    void Btn_RefreshClick();
    void ReadTimerTimer();
    void Btn_DeleteClick();
    bool Reading() const;

    std::unique_ptr<TMyADODataSet> Query_Event;
    TDataSetTableModel *EventModel = nullptr;
    QTableView *Grid_Event = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_Refresh = nullptr, *Btn_Delete = nullptr, *Btn_Close = nullptr;
    QTimer *ReadTimer = nullptr;
    QString FCardNo;
    TDRDeviceList FDevList;
    int FDevIndex = 0;
    bool FFinished = false;

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    bool MayClose();
    void FinishReading();
};
