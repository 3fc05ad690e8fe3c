#include "baseparse.h"

#include "bytereader.h"

#include <stdexcept>

const TBaseParseClass *TBaseParse::ParseClass() const
{
    return ParseClassOf<TBaseParse>();
}

void TBaseParse::MarkParseFailed(const QString &reason)
{
    FParseFailed = true;
    FParseError = reason;
}

void TBaseParse::TakeOwnCode(const TBaseParseClass *cls)
{
    const ByteString code = ParseManager().GetParseCode(cls);
    if (code.size() == 2) {
        FCode = uint8_t(code[0]);
        FSubCode = uint8_t(code[1]);
    }
}

namespace {

QByteArray MakeKey(char transType, const ByteString &code)
{
    return QByteArray(1, transType) + BytesToHex(code);
}

ByteString CodeBytes(uint8_t code, uint8_t subCode)
{
    ByteString out(2, '\0');
    out[0] = char(code);
    out[1] = char(subCode);
    return out;
}

}  // namespace

void TParseManager::AddParse(char transType, const ByteString &code, const TBaseParseClass *parse)
{
    if (code.size() != 2)
        throw std::invalid_argument("a payload class is registered under a two-byte code");
    if (!parse)
        throw std::invalid_argument("a payload class reference is required");
    std::lock_guard lock(FMutex);
    FParseList.emplace_back(MakeKey(transType, code), parse);
}

void TParseManager::AddParse(char transType, uint8_t code, uint8_t subCode, const TBaseParseClass *parse)
{
    AddParse(transType, CodeBytes(code, subCode), parse);
}

const TBaseParseClass *TParseManager::GetParse(char transType, const ByteString &code) const
{
    const QByteArray key = MakeKey(transType, code);
    std::lock_guard lock(FMutex);
    for (const auto &[k, cls] : FParseList)
        if (k == key)
            return cls;
    return nullptr;
}

const TBaseParseClass *TParseManager::GetParse(char transType, uint8_t code, uint8_t subCode) const
{
    return GetParse(transType, CodeBytes(code, subCode));
}

ByteString TParseManager::GetParseCode(const TBaseParseClass *parse) const
{
    QByteArray key;
    {
        std::lock_guard lock(FMutex);
        for (const auto &[k, cls] : FParseList)
            if (cls == parse) {
                key = k;
                break;
            }
    }
    if (key.isEmpty())
        return {};
    return HexToBytes(key.mid(1)).value_or(ByteString());
}

int TParseManager::Count() const
{
    std::lock_guard lock(FMutex);
    return int(FParseList.size());
}

TParseManager &ParseManager()
{
    static TParseManager manager;
    return manager;
}

void TParse_BaseReturn::DoParseData()
{
    TByteReader reader(FData);
    FReturnCode = reader.AtEnd() ? 0 : reader.ReadByte();
}

bool TParse_BaseReturn::GetSucc() const
{
    return !ParseFailed() && FReturnCode == 0x30;
}
