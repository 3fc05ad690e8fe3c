#pragma once
// The handset's command set: one class per command and direction, packing
// its fields into the frame's data or reading them from it, and the
// registry from a direction ('R' received from the handset, 'S' sent by the
// PC) and a code to the class.
//
//   class               dir code data
//   THSCmd_Hook          R  '0'  -          the handset went off hook
//   THSCmd_Hangup        R  '1'  -          the handset went on hook
//   THSCmd_OpenLock      R  '2'  lock       an unlock key (FLockIndex = byte - 0x30)
//   THSCmd_QueryHook_S   S  '3'  -          asks the hook status
//   THSCmd_QueryHook_R   R  '3'  status     FHookStatu = byte - 0x30
//   THSCmd_StartRing     S  '4'  type vol   each as 0x30 + value
//   THSCmd_StopRing      S  '5'  -          stops the ringer

#include "handsetframe.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

class THSBaseCmd {
public:
    static constexpr int DefaultTimeOut = 1000;  // ms

    virtual ~THSBaseCmd() = default;

    // Reads the fields from FCmdData; false when the data are short.
    virtual bool DoParse() { return true; }
    // Writes FCmdData from the fields.
    virtual void DoPacking() { FCmdData.clear(); }

    // The frame the PC sends for this command (code and packed data as they
    // stand; call DoPacking first).
    ByteString Frame() const { return HSFrame::Build(uint8_t(FCmdCode), FCmdData); }

    char FCmdCode = 0;
    int FTimeOutLen = DefaultTimeOut;
    ByteString FCmdData;
    bool FWantReturnData = false;

protected:
    // The code comes from the registry entry of the derived class.
    explicit THSBaseCmd(const std::type_info &cls);
};

class THSCmd_Hook : public THSBaseCmd {
public:
    THSCmd_Hook() : THSBaseCmd(typeid(THSCmd_Hook)) {}
};

class THSCmd_Hangup : public THSBaseCmd {
public:
    THSCmd_Hangup() : THSBaseCmd(typeid(THSCmd_Hangup)) {}
};

class THSCmd_OpenLock : public THSBaseCmd {
public:
    THSCmd_OpenLock() : THSBaseCmd(typeid(THSCmd_OpenLock)) {}
    bool DoParse() override;
    int32_t FLockIndex = 0;
};

class THSCmd_QueryHook_S : public THSBaseCmd {
public:
    THSCmd_QueryHook_S() : THSBaseCmd(typeid(THSCmd_QueryHook_S)) {}
};

class THSCmd_QueryHook_R : public THSBaseCmd {
public:
    THSCmd_QueryHook_R() : THSBaseCmd(typeid(THSCmd_QueryHook_R)) {}
    bool DoParse() override;
    uint8_t FHookStatu = 0;
};

class THSCmd_StartRing : public THSBaseCmd {
public:
    THSCmd_StartRing() : THSBaseCmd(typeid(THSCmd_StartRing)) {}
    void DoPacking() override;
    uint8_t FRingVolume = 0;
    uint8_t FRingType = 0;
};

class THSCmd_StopRing : public THSBaseCmd {
public:
    THSCmd_StopRing() : THSBaseCmd(typeid(THSCmd_StopRing)) {}
};

// A class reference of the registry: the class and how to make one.
struct THSCmdClass {
    std::type_index Type;
    std::unique_ptr<THSBaseCmd> (*Create)();
};

class THSCmdManager {
public:
    // Appends the line aTransType + two hexadecimal digits of aCode.
    void AddCmdClass(char aTransType, char aCode, const THSCmdClass &aCmdClass);
    template <class T>
    void AddCmdClass(char aTransType, char aCode)
    {
        AddCmdClass(aTransType, aCode,
                    THSCmdClass{typeid(T), [] { return std::unique_ptr<THSBaseCmd>(new T); }});
    }
    // The class of the first line for that direction and code (letter case
    // ignored), or null.
    const THSCmdClass *GetCmdClass(char aTransType, char aCode) const;
    // The code of the first line that names the class; 0 when it is not
    // registered.
    char GetCmdClassCode(const std::type_info &aClass) const;
    template <class T>
    char GetCmdClassCode() const
    {
        return GetCmdClassCode(typeid(T));
    }

private:
    struct TLine {
        QString Key;  // e.g. "R30"
        THSCmdClass Class;
    };
    std::vector<TLine> FCmdClassList;
};

// The program's registry, holding the seven classes in table order.
THSCmdManager &HSCmdManager();

// A received frame (un-escaped, checked) as its command: the class of
// direction 'R' and the frame's code, its data, then DoParse. Null for an
// unregistered code or data that do not parse.
std::unique_ptr<THSBaseCmd> HSFrameToCmd(const ByteString &frame);
