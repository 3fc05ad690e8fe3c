#pragma once
// The alarm view: stored alarms one at a time with the room information of
// their device. Each alarm shown is marked viewed; the guard pages through
// them and may ask to call the alarm's device (the caller places the call).

#include "skinnedforms.h"

#include <QDateTime>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMyADOConnection;

class TAlarmViewForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // The modal results besides the close box's reject.
    static constexpr int mrYes = 6;
    static constexpr int mrClose = 11;

    struct TRow {
        QString AlarmID, Building, IP, DevAddr, AlarmDesc, AlarmType, RoomInfo;
        QDateTime AlarmTime;
        int RegionIndex = 0;
        bool Viewed = false;
    };

    // Null means the program's database.
    explicit TAlarmViewForm(TMyADOConnection *conn = nullptr, QWidget *owner = nullptr);
    ~TAlarmViewForm() override;
    void ApplyLanguage() override;

    // The unviewed alarms that tip, newest first, on the one given (the
    // first when none has the key); shown modally.
    int ShowAlarm(const QString &alarmID);
    // The 100 alarms up to the given key and the 100 after it, viewed or
    // not, oldest first; shown modally.
    int ShowAlarm2(const QString &alarmID);
    // What both do before the window shows (tests use them without exec).
    void OpenUnviewed(const QString &alarmID);
    void OpenAround(const QString &alarmID);

    void Btn_NextClick();
    void Btn_PriorClick();

    const std::vector<TRow> &Rows() const { return FRows; }
    // The row shown last; null when there is none.
    const TRow *Current() const;
    // The keys of the alarms this window marked viewed, in that order.
    const QStringList &MarkedViewed() const { return FMarkedViewed; }

    QLabel *Label_Index = nullptr;
    QLineEdit *Edit_AlarmTime = nullptr, *Edit_Building = nullptr, *Edit_Room = nullptr, *Edit_IP = nullptr,
              *Edit_Region = nullptr;
    QPlainTextEdit *Edit_AlarmDesc = nullptr, *Edit_RoomInfo = nullptr;
    QPushButton *Btn_Call = nullptr, *Btn_Prior = nullptr, *Btn_Next = nullptr, *Btn_Close = nullptr;

private:
    void Load(const QString &where, const QString &order, const QList<QVariant> &params,
              const QString &alarmID);
    void ShowRow();
    void UpdateButtons();

    TMyADOConnection *FConn;
    std::vector<TRow> FRows;
    int FCursor = -1;
    QStringList FMarkedViewed;
    QList<QLabel *> FLabels;
};
