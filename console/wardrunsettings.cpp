/*
 * Ties each stored setting name to the member it fills, in one table built by Keys(). Loading,
 * saving and the list of known names walk that table, so a key entered there takes part in all
 * three. Loading overwrites the members whose keys are present and then derives the video sizes;
 * saving merges the values into lines loaded before. Paths become absolute only when asked for.
 * The two PC addresses are not members and pass through their own functions.
 */
#include "wardrunsettings.h"

#include "apppaths.h"
#include "consolelog.h"
#include "privatefile.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QDir>
#include <QFileInfo>

#include <variant>
#include <vector>

namespace {

// IP and CamIP have no member to point at, so the table marks them with this value, and loading
// and saving call the matching address functions.
enum class TIPKey { System, Camera };
using TTarget = std::variant<bool *, int *, QString *, TIPKey>;

// Decides how a loaded text is treated: None takes it as read, Folder and File trim it and replace
// a blank by the default, and Folder also gets a final separator.
enum class TPathKind { None, Folder, File };

// Target points into the TWardrunSettings given to Keys(), so a list must not be used after that
// object is gone.
struct TKey {
    QString Name;
    TTarget Target;
    TPathKind Path = TPathKind::None;
};

// The console's keys in the order a new file gets them.
std::vector<TKey> Keys(TWardrunSettings &s)
{
    std::vector<TKey> k{
        {QStringLiteral("Big5ShortMessage"), &s.Big5ShortMessage},
        {QStringLiteral("OSD_DispTime"), &s.OSD_DispTime},
        {QStringLiteral("OSD_DispName"), &s.OSD_DispName},
        {QStringLiteral("OSD_ShowIP"), &s.OSD_ShowIP},
        {QStringLiteral("AutoCollapsList"), &s.AutoCollapsList},
        {QStringLiteral("AutoSizeList"), &s.AutoSizeList},
        {QStringLiteral("IP"), TIPKey::System},
        {QStringLiteral("CamIP"), TIPKey::Camera},
        {QStringLiteral("IMCallUseIPCamera"), &s.IMCallUseIPCamera},
        {QStringLiteral("GLCallUseIPCamera"), &s.GLCallUseIPCamera},
        {QStringLiteral("Capture_Path"), &s.Capture_Path, TPathKind::Folder},
        {QStringLiteral("Capture_Format"), &s.Capture_Format},
        {QStringLiteral("Record_Path"), &s.Record_Path, TPathKind::Folder},
        {QStringLiteral("AutoCallRecord"), &s.AutoCallRecord},
        {QStringLiteral("AutoMonRecord"), &s.AutoMonRecord},
        {QStringLiteral("VideoType"), &s.VideoType},
        {QStringLiteral("Video_MaintainAspectRatio"), &s.Video_MaintainAspectRatio},
        {QStringLiteral("Alarm_TipShow"), &s.Alarm_TipShow},
        {QStringLiteral("Alarm_Sound"), &s.Alarm_Sound},
        {QStringLiteral("Alarm_SoundFile"), &s.Alarm_SoundFile, TPathKind::File},
        {QStringLiteral("Alarm_SoundPlayTime"), &s.Alarm_SoundPlayTime},
        {QStringLiteral("Alarm_IgnoneTime"), &s.Alarm_IgnoneTime},
        {QStringLiteral("DefChannelLayout"), &s.DefChannelLayout},
        {QStringLiteral("DefChannelNum"), &s.DefChannelNum},
        {QStringLiteral("EnableMaxChannel"), &s.EnableMaxChannel},
    };
    // Array index 0 is stored as DefMonitorDS1 and index 11 as DefMonitorDS12.
    for (size_t i = 0; i < s.DefMonitorDS.size(); ++i)
        k.push_back({QStringLiteral("DefMonitorDS%1").arg(i + 1), &s.DefMonitorDS[i]});
    k.insert(k.end(), {
                          {QStringLiteral("MaxCallTime"), &s.MaxCallTime},
                          {QStringLiteral("MaxMonitorTime"), &s.MaxMonitorTime},
                          {QStringLiteral("UseHS"), &s.UseHS},
                          {QStringLiteral("HSComPort"), &s.HSComPort},
                          {QStringLiteral("HSRingIndex"), &s.HSRingIndex},
                          {QStringLiteral("HSRingVolume"), &s.HSRingVolume},
                          {QStringLiteral("ExitPasswordCtrl"), &s.ExitPasswordCtrl},
                      });
    return k;
}

// The console's keys are settings the program knows: a "Quorvin.ini"
// that holds none of them, nor the framework's, is warned about.
[[maybe_unused]] const bool kKeysKnown = [] {
    TWardrunSettings s;
    QStringList names;
    for (const TKey &key : Keys(s))
        names << key.Name;
    AddKnownSettingNames(names);
    return true;
}();

// Accepts either separator at the end, because the text is still as entered: ".\Record" becomes
// ".\Record/", while ".\Record\" stays.
QString WithSeparator(const QString &folder)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}

// For normalised paths, where '/' is the one separator. The root "/" already ends in it and does
// not become "//".
QString WithSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// A relative path below the data folder: "./" and ".\" at its start name
// the data folder itself.
QString UnderDataDir(const QString &relative)
{
    // The two parts are joined without a separator, so UserDataDir() has to end in '/'.
    return QDir::cleanPath(UserDataDir() + relative);
}

bool EnsureFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (!MakePrivateFolder(folder))
        qCWarning(lcConsole) << "Could not create the folder" << folder;
    // The answer comes from the disk and not from MakePrivateFolder, whose failure is only logged.
    return QFileInfo(folder).isDir();
}

}  // namespace

// Must run again after a change of VideoType, or the sizes belong to the old standard. The
// comparison is case-sensitive, so "ntsc" gives the PAL sizes.
void TWardrunSettings::ApplyVideoType()
{
    if (VideoType == QLatin1String("NTSC")) {
        VideoSize = QSize(720, 480);
        DisplaySize = QSize(690, 476);
    } else {
        VideoSize = QSize(720, 576);
        DisplaySize = QSize(690, 572);
    }
}

QString TWardrunSettings::AbsoluteCapturePath() const
{
    return GetWardrunAbsolutePath(Capture_Path);
}

QString TWardrunSettings::AbsoluteRecordPath() const
{
    return GetWardrunAbsolutePath(Record_Path);
}

QString TWardrunSettings::AbsoluteAlarmSoundFile() const
{
    return GetWardrunAbsoluteSoundFile(Alarm_SoundFile);
}

bool TWardrunSettings::EnsureCaptureFolder() const
{
    return EnsureFolder(AbsoluteCapturePath());
}

bool TWardrunSettings::EnsureRecordFolder() const
{
    return EnsureFolder(AbsoluteRecordPath());
}

TWardrunSettings &WardrunSettings()
{
    static TWardrunSettings settings;
    return settings;
}

int AlarmTipCloseSeconds(int index)
{
    static constexpr int seconds[] = {5, 10, 15, 20, 30, 40, 50, 60};
    // The range is tested before the array is read; the 8 has to follow the table's length.
    return index >= 0 && index < 8 ? seconds[index] : 30;
}

QString GetWardrunAbsolutePath(const QString &path)
{
    // Separators are normalised first so that the test for a leading '/' also sees paths written
    // with '\'. The default ".\Record\" turns into "./Record/", which is relative, and ends as
    // "Record/" below the data folder.
    const QString p = NormalizePathSeparators(path.trimmed());
    if (p.isEmpty())
        return {};
    return WithSlash(p.startsWith(u'/') ? QDir::cleanPath(p) : UnderDataDir(p));
}

QString GetWardrunAbsoluteSoundFile(const QString &fileName)
{
    const QString f = NormalizePathSeparators(fileName.trimmed());
    if (f.isEmpty() || f.startsWith(u'/'))
        return f.isEmpty() ? QString() : QDir::cleanPath(f);
    // Looked up at each call, so a file the user adds later is found without loading the settings
    // again.
    const QString own = UnderDataDir(f);
    return QFileInfo::exists(own) ? own : GetAbsoluteFileName(f);
}

void LoadWardrunSettings(const TNameValueFile &ini, TWardrunSettings &settings)
{
    // Keys() gives the same order each time, so index k names the same key in both lists. defaults
    // has to live as long as defaultKeys, which points into it.
    TWardrunSettings defaults;
    const std::vector<TKey> defaultKeys = Keys(defaults);
    const std::vector<TKey> keys = Keys(settings);
    for (size_t k = 0; k < keys.size(); ++k) {
        const TKey &key = keys[k];
        if (!ini.HasName(key.Name))
            continue;
        if (auto *b = std::get_if<bool *>(&key.Target)) {
            **b = ini.ReadBool(key.Name);
        } else if (auto *i = std::get_if<int *>(&key.Target)) {
            **i = ini.ReadInteger(key.Name, **i);
        } else if (auto *t = std::get_if<QString *>(&key.Target)) {
            const QString value = ini.ReadString(key.Name).trimmed();
            // A path written without a value takes its default: an empty
            // folder would mean "/", an empty sound file no sound at all.
            if (key.Path == TPathKind::None)
                **t = ini.ReadString(key.Name);
            else if (value.isEmpty())
                **t = *std::get<QString *>(defaultKeys[k].Target);
            else
                **t = key.Path == TPathKind::Folder ? WithSeparator(value) : value;
        } else {
            const QString ip = ini.ReadString(key.Name).trimmed();
            QString message;
            // A refused address is logged and the remaining keys are still read.
            const bool ok = std::get<TIPKey>(key.Target) == TIPKey::System ? SetSysIP(ip, &message)
                                                                           : SetSysCamIP(ip, &message);
            if (!ok)
                qCWarning(lcConsole) << message;
        }
    }
    // Runs even when VideoType was not in the file, so the sizes match the text in either case.
    settings.ApplyVideoType();
}

void SaveWardrunSettings(TNameValueFile &ini, const TWardrunSettings &settings)
{
    TWardrunSettings copy = settings;  // Keys() hands out writable targets
    // The addresses come from SysIP() and SysCamIP(), not from the copy, so their state at this
    // moment is written.
    for (const TKey &key : Keys(copy)) {
        if (auto *b = std::get_if<bool *>(&key.Target))
            ini.WriteBool(key.Name, **b);
        else if (auto *i = std::get_if<int *>(&key.Target))
            ini.WriteInteger(key.Name, **i);
        else if (auto *t = std::get_if<QString *>(&key.Target))
            ini.WriteString(key.Name, **t);
        else
            ini.WriteString(key.Name, std::get<TIPKey>(key.Target) == TIPKey::System ? SysIP() : SysCamIP());
    }
}

bool LoadWardrunSettingFile(TWardrunSettings &settings)
{
    TNameValueFile ini;
    if (!LoadQuorvinIni(ini))
        return false;
    LoadWardrunSettings(ini, settings);
    return true;
}

bool SaveWardrunSettingFile(const TWardrunSettings &settings)
{
    TNameValueFile ini;
    LoadQuorvinIni(ini);  // other programs' lines and unknown lines stay
    SaveWardrunSettings(ini, settings);
    return SaveQuorvinIni(ini);
}
