#pragma once
// Network-controller configuration messages: "SWITCH", a type byte, then a
// body of their own, on the configuration port. The PC sends search and
// address-change requests; the controllers' answers are decoded into
// TX470ConfigMsg objects and queued by the transport.

#include "utils.h"

#include <memory>
#include <optional>

enum class TX470ConfigMsgType { mtSearch, mtIPConfig, mtSetup };

constexpr uint8_t kX470TypeSearch = 0x9A;
constexpr uint8_t kX470TypeIPConfig = 0x9B;
constexpr uint8_t kX470TypeSetup = 0x9C;
constexpr int kX470SearchAnswerMinSize = 46;
constexpr int kX470SearchRequestSize = 28;
constexpr int kX470IPConfigRequestSize = 30;
inline const char kX470MulticastGroup[] = "236.6.6.1";

// True when the datagram begins with "SWITCH".
bool IsX470ConfigMsg(const ByteString &datagram);

class TX470ConfigMsg {
public:
    virtual ~TX470ConfigMsg() = default;
    virtual void ParseData(const ByteString &data) { FMsgData = data; }

    TX470ConfigMsgType FMsgType = TX470ConfigMsgType::mtSearch;
    ByteString FMsgData;  // the whole datagram
    QString FIP;          // dotted sender address
};

class TX470ConfigMsg_Search : public TX470ConfigMsg {
public:
    // Raises EParseError when the datagram is shorter than a search answer.
    void ParseData(const ByteString &data) override;

    QString FIPMask;
    uint8_t FAudioTimeOut = 0;
    uint8_t FVideoTimeOut = 0;
    uint8_t FCommType = 0;
    QString FMacAddr;
    uint8_t FCommBaud = 0;
    QString FIPGate;
    QString FCommBaudStr;
    QString FAudioTimeOutStr;
    QString FVideoTimeOutStr;
    QString FCommTypeStr;
};

class TX470ConfigMsg_IPConfig : public TX470ConfigMsg {};
class TX470ConfigMsg_Setup : public TX470ConfigMsg {};

// The decoded message for a received "SWITCH" datagram, or null when it is
// of no known kind (a 0x9A answer shorter than 46 bytes included).
std::unique_ptr<TX470ConfigMsg> DecodeX470ConfigMsg(const ByteString &data, const QString &fromIP);

// Value tables of the search answer; an index outside a table gives "".
QString X470CommTypeText(int index);
QString X470BaudText(int index);
QString X470TimeOutText(int index);

// Requests. nullopt for an address that is not dotted IPv4 or a MAC text
// that is not six hexadecimal pairs ("00-1A-2B-3C-4D-5E").
std::optional<ByteString> BuildX470SearchRequest(const QString &segmentIP);
std::optional<ByteString> BuildX470IPConfigRequest(const QString &currentIP, const QString &newIP,
                                                   const QString &newMask, const QString &newGate,
                                                   const QString &newMac);
