#pragma once
// The console's shared settings: the keys it keeps in "Quorvin.ini" with
// their start values, the fixed tuning values beside them, and the folders
// of recordings, snapshots and the alarm sound.
//
// Paths: a path from the settings may use '\'. An absolute one (starting
// with '/') is used as it is; a relative record or capture folder lies
// under the user's data folder (UserDataDir(): $XDG_DATA_HOME/quorvin/, by
// default ~/.local/share/quorvin/), so that ".\Record\" is
// ~/.local/share/quorvin/Record/; the folders are created on first use. A
// relative alarm sound file is the user's own copy under the data folder
// when there is one, else the one beside the program.

#include <QSize>
#include <QString>

#include <array>

class TNameValueFile;

struct TWardrunSettings {
    bool OSD_DispTime = true;
    bool OSD_DispName = true;
    bool OSD_ShowIP = true;
    bool AutoCollapsList = true;
    bool AutoSizeList = true;
    bool IMCallUseIPCamera = false;
    bool GLCallUseIPCamera = false;
    QString Capture_Path = QStringLiteral(".\\Record\\");  // as entered
    QString Capture_Format = QStringLiteral("JPEG");       // "JPEG" or "BMP"
    QString Record_Path = QStringLiteral(".\\Record\\");   // as entered
    bool AutoCallRecord = false;
    bool AutoMonRecord = false;
    QString VideoType = QStringLiteral("PAL");  // "NTSC" or anything else for PAL
    bool Video_MaintainAspectRatio = false;
    bool Big5ShortMessage = false;
    bool Alarm_TipShow = true;
    bool Alarm_Sound = true;
    QString Alarm_SoundFile = QStringLiteral(".\\Sound\\Alarm.wav");  // as entered
    int Alarm_SoundPlayTime = 0;  // 0 once, 1 repeated until the tip closes
    int Alarm_IgnoneTime = 0;     // index into the tip close times
    int DefChannelLayout = 1;     // 0 the 4:3 layouts, other 16:9
    int DefChannelNum = 6;
    bool EnableMaxChannel = false;
    std::array<QString, 12> DefMonitorDS;  // device key watched in tile 1..12
    int MaxCallTime = 90;                  // seconds
    int MaxMonitorTime = 1200;             // seconds
    bool UseHS = false;
    int HSComPort = 1;  // from 0: 0 is the first serial port
    int HSRingIndex = 0;
    int HSRingVolume = 8;
    bool ExitPasswordCtrl = false;

    // For the running program only (changed in the settings window, never
    // stored).
    int HSAlarmRingIndex = 5;
    int HSAlarmRingVolume = 8;
    bool HSRingForAlarm = false;

    // Handed to the media libraries; set from VideoType.
    QSize VideoSize{720, 576};
    QSize DisplaySize{704, 572};
    // 720 x 480 and 690 x 476 for "NTSC", 720 x 576 and 690 x 572 otherwise.
    void ApplyVideoType();

    QString AbsoluteCapturePath() const;
    QString AbsoluteRecordPath() const;
    QString AbsoluteAlarmSoundFile() const;
    // Create the folder with its parents when missing; true when it exists
    // afterwards.
    bool EnsureCaptureFolder() const;
    bool EnsureRecordFolder() const;
};

// The program's settings.
TWardrunSettings &WardrunSettings();

// Fixed values kept with the settings.
namespace WardrunFixed {
constexpr int VideoCropLeft = 8, VideoCropRight = 8, VideoCropTop = 2, VideoCropBottom = 2;
constexpr int OutDialLimitSec = 5;   // an outgoing call must leave the dialled states
constexpr int RingLimitSec = 60;     // a call may ring this long
constexpr int MonDialLimitSec = 10;  // a monitor tile's dial must succeed
constexpr int DialPadMaxChars = 8;
constexpr int HSBaudRate = 9600;
}  // namespace WardrunFixed

// Seconds until the alarm tip closes for Alarm_IgnoneTime: 5, 10, 15, 20,
// 30, 40, 50, 60 for index 0..7, 30 for any other index.
int AlarmTipCloseSeconds(int index);

// A record or capture folder from the settings as an absolute folder
// ending in '/'; empty for an empty text.
QString GetWardrunAbsolutePath(const QString &path);
// The alarm sound file from the settings as an absolute file name.
QString GetWardrunAbsoluteSoundFile(const QString &fileName);

// Reads the console's keys of a loaded "Quorvin.ini" (and IP and CamIP into
// the PC address settings). A missing key, or an empty folder, keeps its
// value; a flag is on only for "1"; a number that does not read keeps its
// value. The folders get a final separator.
void LoadWardrunSettings(const TNameValueFile &ini, TWardrunSettings &settings = WardrunSettings());
// Writes the console's keys (and IP and CamIP) into the lines: a line that
// exists is replaced where it stands, a new one appended; every other line
// stays. Language is the language module's.
void SaveWardrunSettings(TNameValueFile &ini, const TWardrunSettings &settings = WardrunSettings());
// "Quorvin.ini" itself: false when there is no file (the settings keep
// their values) or it could not be written.
bool LoadWardrunSettingFile(TWardrunSettings &settings = WardrunSettings());
bool SaveWardrunSettingFile(const TWardrunSettings &settings = WardrunSettings());
