#pragma once
// The console's settings dialog (six pages over the settings of
// "Quorvin.ini" and the option table, and the room-information table) and
// the small password prompt used before it and before the console closes.

#include "skinnedforms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTableView;
class TAppOption;
class TDataSetTableModel;
class TMyADODataSet;

class TWardrunPasswordForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // check: whether a typed password is the expected one.
    explicit TWardrunPasswordForm(std::function<bool(const QString &)> check, QWidget *owner = nullptr);
    void ApplyLanguage() override;
    void Btn_OKClick();

    QLabel *Label_Password = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

private:
    std::function<bool(const QString &)> FCheck;
};

// A door station the monitor pickers offer.
struct TWardrunDSChoice {
    QString DeviceID;
    QString Text;  // name with address
    QString IP;
};

class TWardrunSettingForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // options: the console's option table (its values are re-read);
    // stations: the door stations of the device table; localIPs: the PC's
    // addresses. The room table is edited when a connection is given.
    TWardrunSettingForm(TAppOption *options, const QList<TWardrunDSChoice> &stations,
                        const QStringList &localIPs, QWidget *owner = nullptr);
    ~TWardrunSettingForm() override;
    void ApplyLanguage() override;

    // Post a pending room edit, check, write the settings, close with OK.
    void Btn_OKClick();
    // The first failing check shows its box; false then.
    bool CheckInput();
    void SaveSettings();
    void SelectPage(int index);
    int PageIndex() const;

    // General
    QComboBox *Edit_IP = nullptr;
    QLineEdit *Edit_CameraIP = nullptr;
    QCheckBox *Chk_IMCallUseIPCamera = nullptr, *Chk_GLCallUseIPCamera = nullptr;
    QLineEdit *Edit_CapturePath = nullptr;
    QPushButton *Btn_CapturePath = nullptr;
    QRadioButton *RB_CapBmp = nullptr, *RB_CapJPEG = nullptr;
    QLineEdit *Edit_RecordPath = nullptr;
    QPushButton *Btn_RecordPath = nullptr;
    QCheckBox *Chk_AutoCallRecord = nullptr, *Chk_AutoMonRecord = nullptr;
    QComboBox *CB_Language = nullptr;
    QCheckBox *Chk_Big5ShortMessage = nullptr;
    QComboBox *CB_VideoType = nullptr;
    QCheckBox *Chk_Video_mar = nullptr;
    QCheckBox *Chk_OSD_DateTime = nullptr, *Chk_OSD_Name = nullptr;
    QSpinBox *Edit_MaxCallTime = nullptr, *Edit_MaxMonitorTime = nullptr;
    // Alarm
    QCheckBox *chk_AlarmSoundShowTipWin = nullptr, *chk_AlarmSound_Sound = nullptr;
    QLineEdit *Edit_AlarmSound_SoundFile = nullptr;
    QPushButton *Btn_AlarmSoundFile = nullptr;
    QComboBox *CB_AlarmSound_PlayTime = nullptr, *CB_AlarmSound_IgnoneTime = nullptr;
    std::array<QLabel *, 8> Label_RegionName{};
    std::array<QLineEdit *, 8> Edit_RegionName{};
    std::array<QCheckBox *, 14> Chk_AlarmTip{};  // the six event kinds, then regions 1..8
    // View and layout
    QCheckBox *chk_OSD_ShowIP = nullptr, *Chk_AutoCollapsList = nullptr, *Chk_AutoSizeList = nullptr;
    QComboBox *Edit_DefChannelLayout = nullptr, *Edit_DefChannelNum = nullptr;
    QCheckBox *Chk_EnableMaxChannel = nullptr;
    std::array<QComboBox *, 12> Edit_SMonitor{};
    // Handset
    QCheckBox *Chk_UseHandset = nullptr;
    QComboBox *CB_ComPort = nullptr, *CB_RingType = nullptr;
    QSlider *TB_RingVolume = nullptr;
    QCheckBox *Chk_UseHandsetRingingAlarm = nullptr;
    QComboBox *CB_AlarmRingType = nullptr;
    QSlider *TB_AlarmRingVolume = nullptr;
    // Security and start-up
    QCheckBox *Chk_SettingPasswordControl = nullptr;
    QLineEdit *Edit_SettingPass = nullptr, *Edit_SettingPassConfirm = nullptr;
    QCheckBox *CB_ExitPassCtrl = nullptr, *CB_AutoStartup = nullptr;
    // Room info
    QTableView *Grid_Room = nullptr;

    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    QList<QLabel *> PageLabels;
    QStackedWidget *Pages = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildGeneral();
    void BuildAlarm();
    void BuildLayout();
    void BuildHandset();
    void BuildSecurity();
    void BuildRooms();
    void LoadSettings();
    void FillChannelNumbers();
    void UpdateMonitorPickers();
    void UpdateHandsetControls();
    int SelectedChannelNum() const;
    bool CheckStartMonitors();

    TAppOption *FOptions;
    QList<TWardrunDSChoice> FStations;
    QStringList FLocalIPs;
    std::unique_ptr<TMyADODataSet> RoomQuery;
    TDataSetTableModel *FRoomModel = nullptr;
};
