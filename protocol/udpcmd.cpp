/*
 * Fills a received command's payload object from its header values and bytes, and turns decoding
 * exceptions into marks on that object, so that the receive path goes on whatever a payload class
 * throws.
 */
#include "udpcmd.h"

#include "protocollog.h"

#include <exception>

TUDPCmd::~TUDPCmd() = default;

bool TUDPCmd::BuildReturnParse(const TParseManager &registry)
{
    // A payload left from an earlier call must not outlast one that finds no class.
    FParse.reset();
    const TBaseParseClass *cls = registry.GetParse('R', FCmdCode, FSubCode);
    if (!cls)
        return true;
    FParse = cls->Create();
    FParse->FCode = FCmdCode;
    FParse->FSubCode = FSubCode;
    FParse->FCmdID = FCmdID;
    FParse->FData = FCmdData;
    try {
        FParse->DoParseData();
    } catch (const EConvertError &e) {
        FParse->MarkConversionStopped(QString::fromUtf8(e.what()));
        return true;
    } catch (const std::exception &e) {
        FParse->MarkParseFailed(QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        // A payload class threw something that is no standard exception:
        // the command still goes on, marked as not understood.
        qCWarning(lcProtocol) << "payload" << Qt::hex << FCmdCode << FSubCode
                              << "threw a non-standard exception";
        FParse->MarkParseFailed(QStringLiteral("unknown decoding error"));
        return false;
    }
    return true;
}

void TUDPCmd::TakePayload(const TBaseParse &parse)
{
    // The id, addresses and time-outs keep their values; only what the payload defines is copied.
    FCmdCode = parse.FCode;
    FSubCode = parse.FSubCode;
    FCmdData = parse.FData;
}
