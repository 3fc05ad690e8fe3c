#pragma once
// One command travelling to or from a device: the frame's header values,
// its data, the time-outs of its sending, the reply matched to it and the
// decoded payload of a received command.
//
// Whoever creates a command owns it; a received command belongs to the
// transport's queue until picked, then to the picker. A command waiting for
// its reply is referenced by the transport until the send returns (or the
// pipelined command is handed back) and must stay alive until then.

#include "baseparse.h"
#include "utils.h"

#include <memory>

class TUDPCmd {
public:
    TUDPCmd() = default;
    virtual ~TUDPCmd();
    TUDPCmd(const TUDPCmd &) = delete;
    TUDPCmd &operator=(const TUDPCmd &) = delete;

    // Decodes a received command with the class registered under
    // 'R' + code + sub code. No class: FParse stays null, true. The payload
    // object is stored in FParse before decoding. A field that does not
    // convert (EConvertError) ends the decoding there but the payload stays
    // the answer (FParse->ConversionStopped(), result true); any other error
    // (EParseError: short or inconsistent) marks it failed
    // (FParse->ParseFailed()) and the result is false.
    bool BuildReturnParse(const TParseManager &registry = ParseManager());
    // True when FParse exists but did not decode completely.
    bool ParseFailed() const { return FParse && FParse->ParseFailed(); }
    // The sender's first step: code, sub code and data of a packed payload.
    void TakePayload(const TBaseParse &parse);

    uint8_t FCmdCode = 0;
    QString FFromIP;  // dotted sender address (received commands)
    uint16_t FCmdID = 0;
    ByteString FCmdData;
    uint8_t FSubCode = 0;
    bool FWantReturn = false;
    std::unique_ptr<TUDPCmd> FReturnCmd;  // the matched reply
    int FTimeOut = 5000;                  // ms to wait for the reply after the acknowledgement
    std::unique_ptr<TBaseParse> FParse;   // decoded payload of a received command
    bool FSendSucc = false;               // acknowledged (or answered)
    QString FIP;                          // destination used by the batch sender
    int FSendCount = 0;
    QString FDeviceID;
    int FReplyTimeOut = 500;  // ms each attempt waits for the acknowledgement
    bool FExecSucc = false;   // the reply arrived and was matched
};
