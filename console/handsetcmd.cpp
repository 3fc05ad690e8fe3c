/*
 * Translates between handset frames and command objects, with single-byte fields carried at an
 * offset of 0x30. A command's constructor looks up its own code in the registry, while
 * HSFrameToCmd goes from a received code to the class, creates the object and lets DoParse fill
 * its fields.
 */
#include "handsetcmd.h"

THSBaseCmd::THSBaseCmd(const std::type_info &cls) : FCmdCode(HSCmdManager().GetCmdClassCode(cls)) {}

bool THSCmd_OpenLock::DoParse()
{
    if (FCmdData.isEmpty())
        return false;
    // '2' (0x32) gives 2; a byte below 0x30 gives a negative index.
    FLockIndex = int32_t(uint8_t(FCmdData[0])) - 0x30;
    return true;
}

bool THSCmd_QueryHook_R::DoParse()
{
    if (FCmdData.isEmpty())
        return false;
    // Wraps in eight bits, unlike the lock index: 0x2F gives 255.
    FHookStatu = uint8_t(uint8_t(FCmdData[0]) - 0x30);
    return true;
}

void THSCmd_StartRing::DoPacking()
{
    FCmdData.clear();
    // The type goes before the volume, the reverse of the field declarations.
    FCmdData.append(char(uint8_t(0x30 + FRingType)));
    FCmdData.append(char(uint8_t(0x30 + FRingVolume)));
}

namespace {

QString LineKey(char transType, char code)
{
    // The cast keeps codes from 0x80 up at two digits where char is signed; 'S' and '4' give
    // "S34".
    return QString(QChar::fromLatin1(transType)) +
           QStringLiteral("%1").arg(uint8_t(code), 2, 16, QChar('0')).toUpper();
}

}  // namespace

void THSCmdManager::AddCmdClass(char aTransType, char aCode, const THSCmdClass &aCmdClass)
{
    FCmdClassList.push_back(TLine{LineKey(aTransType, aCode), aCmdClass});
}

const THSCmdClass *THSCmdManager::GetCmdClass(char aTransType, char aCode) const
{
    const QString key = LineKey(aTransType, aCode);
    for (const TLine &line : FCmdClassList)
        if (line.Key.compare(key, Qt::CaseInsensitive) == 0)
            return &line.Class;
    return nullptr;
}

char THSCmdManager::GetCmdClassCode(const std::type_info &aClass) const
{
    for (const TLine &line : FCmdClassList)
        if (line.Class.Type == std::type_index(aClass))
            return char(line.Key.mid(1).toInt(nullptr, 16));
    return 0;
}

THSCmdManager &HSCmdManager()
{
    // Registration must store only factories: constructing a command here would call HSCmdManager
    // again while this static is still being initialised.
    static THSCmdManager manager = [] {
        THSCmdManager m;
        m.AddCmdClass<THSCmd_Hook>('R', '0');
        m.AddCmdClass<THSCmd_Hangup>('R', '1');
        m.AddCmdClass<THSCmd_OpenLock>('R', '2');
        m.AddCmdClass<THSCmd_QueryHook_S>('S', '3');
        m.AddCmdClass<THSCmd_QueryHook_R>('R', '3');
        m.AddCmdClass<THSCmd_StartRing>('S', '4');
        m.AddCmdClass<THSCmd_StopRing>('S', '5');
        return m;
    }();
    return manager;
}

std::unique_ptr<THSBaseCmd> HSFrameToCmd(const ByteString &frame)
{
    // A frame too short to hold a code byte before its checksum names no command.
    if (frame.size() < HSFrame::FrameOverhead)
        return nullptr;
    const THSCmdClass *cls = HSCmdManager().GetCmdClass('R', char(HSFrame::Code(frame)));
    if (!cls)
        return nullptr;
    std::unique_ptr<THSBaseCmd> cmd = cls->Create();
    cmd->FCmdCode = char(HSFrame::Code(frame));
    cmd->FCmdData = HSFrame::Data(frame);
    // DoParse reads FCmdData, so the data must be in place before this call.
    if (!cmd->DoParse())
        return nullptr;
    return cmd;
}
