#pragma once
// The console's three self-hiding windows: the tip popup (one line for a
// given time), the volume popup (speaker or microphone, 16 cells, hidden
// 2 s after the last change) and the alarm tip (bottom right of the work
// area, plays the alarm sound, closes after the configured time or on a
// click). Each is one shared instance, made on first use.

#include "volumemixer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class TAlarmItem;
class TDM_BizObject;
class TDeviceItem;

class TWardrunTipForm : public QWidget {
    Q_OBJECT

public:
    explicit TWardrunTipForm(QWidget *owner = nullptr);
    // Width: the text's width + 20, at least 200; the timer restarts with
    // waittime; a visible popup takes the new text.
    void ShowTip(const QString &Str, int waittime);
    QLabel *Label_Tip = nullptr;
    QTimer *Timer = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The shared tip popup (owned by the main window once it is given).
TWardrunTipForm *GetWardrunTipForm();
void ShowWardrunTip(const QString &text, int milliseconds);
// The window that owns the shared popups; they go with it.
void SetWardrunPopupOwner(QWidget *owner);

class TVolumeForm : public QWidget {
    Q_OBJECT

public:
    // Takes the mixer (the system's when none is given).
    explicit TVolumeForm(std::unique_ptr<TVolumeMixer> mixer = {}, QWidget *owner = nullptr);
    void AddAudioVolume();
    void SubAudioVolume();
    void AddMicVolume();
    void SubMicVolume();
    // Shows or repaints and restarts the hide timer.
    void UpdateVolume();

    TVolumeLine VolumeType() const { return FVolumeType; }
    int AudioVolume() const { return FAudioVolume; }
    int MicVolume() const { return FMicVolume; }
    bool HaveMic() const { return FHaveMic; }
    TVolumeMixer &Mixer() const { return *FMixer; }
    QTimer *Timer = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void Step(TVolumeLine line, bool up);
    void MixerChanged(TVolumeLine line, int volume);

    std::unique_ptr<TVolumeMixer> FMixer;
    TVolumeLine FVolumeType = TVolumeLine::Speaker;
    bool FHaveMic = false;
    int FAudioVolume = 0;
    int FMicVolume = 0;
};

// The shared volume popup, made on first use with the system mixer.
TVolumeForm *GetVolumeForm();
// Replaces the shared popup's mixer (tests, before first use).
void SetVolumeFormMixerFactory(std::function<std::unique_ptr<TVolumeMixer>()> factory);

class TAlarmTipForm : public QWidget {
    Q_OBJECT

public:
    explicit TAlarmTipForm(QWidget *owner = nullptr);
    // Title and description of the alarm, its sound, the close timer.
    void ShowTip(const QString &title, const QString &description, const QString &alarmID);
    const QString &AlarmID() const { return FAlarmID; }
    QLabel *Lable_AlarmTitle = nullptr;
    QLabel *Label_AlarmDesc = nullptr;
    QTimer *CloseTimer = nullptr;

signals:
    // A click on the tip (it closes first): the main window shows the alarm
    // (it connects itself). The handset's alarm ring is the main window's:
    // it ends when the alarm is shown.
    void Clicked(const QString &alarmID);

protected:
    void mousePressEvent(QMouseEvent *) override;
    void closeEvent(QCloseEvent *) override;

private:
    void FollowModalWindow();
    QString FAlarmID;
};

TAlarmTipForm *GetAlarmTipForm();
// The alarm tip's title for an alarm of ip and unified address: the
// device's name (with its parent's name and "-" before it when the table
// holds the parent) from the device table when the table has it, else the
// IP's last octet as three digits, "-" and the address in display form.
QString AlarmTipTitle(TDM_BizObject &dm, const QString &ip, const QByteArray &unifyAddr);
// The same from a device and its parent already found (either may be null).
QString AlarmTipTitleOf(const TDeviceItem *dev, const TDeviceItem *parent, const QString &ip,
                        const QByteArray &unifyAddr);
// The alarm tip for an alarm: nothing when Alarm_TipShow is off (false).
bool ShowAlarmTip(const QString &title, const QString &description, const QString &alarmID);
