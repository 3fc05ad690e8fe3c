/*
 * Keeps the registry that links a direction and two code bytes to a payload class, and decodes the
 * common reply that begins with a return code. Registration appends to one list, and lookups by
 * code or by class scan it from the front under the same mutex. Payload objects look up their own
 * code while being constructed, so a class must be registered first for its objects to carry one.
 */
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
    // An unregistered class yields an empty code and changes nothing. With nested TParseImpl bases
    // this runs base first, so a registered derived class overwrites its base's code.
    if (code.size() == 2) {
        FCode = uint8_t(code[0]);
        FSubCode = uint8_t(code[1]);
    }
}

namespace {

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
    AddParse(transType, uint8_t(code[0]), uint8_t(code[1]), parse);
}

void TParseManager::AddParse(char transType, uint8_t code, uint8_t subCode, const TBaseParseClass *parse)
{
    // Refusing null here means that a nullptr from GetParse can only mean an unknown key.
    if (!parse)
        throw std::invalid_argument("a payload class reference is required");
    std::lock_guard lock(FMutex);
    FParseList.push_back({transType, code, subCode, parse});
}

const TBaseParseClass *TParseManager::GetParse(char transType, const ByteString &code) const
{
    // Every key has two bytes: another length matches none.
    if (code.size() != 2)
        return nullptr;
    return GetParse(transType, uint8_t(code[0]), uint8_t(code[1]));
}

const TBaseParseClass *TParseManager::GetParse(char transType, uint8_t code, uint8_t subCode) const
{
    // Looked up for every received command: compared in place, nothing built.
    std::lock_guard lock(FMutex);
    for (const TEntry &e : FParseList)
        if (e.TransType == transType && e.Code == code && e.SubCode == subCode)
            return e.Class;
    return nullptr;
}

// Direction is ignored: a class registered as 'S' 0x20 0x01 and then 'R' 0x21 0x01 yields 0x20
// 0x01.
ByteString TParseManager::GetParseCode(const TBaseParseClass *parse) const
{
    std::lock_guard lock(FMutex);
    for (const TEntry &e : FParseList)
        if (e.Class == parse)
            return CodeBytes(e.Code, e.SubCode);
    return {};
}

int TParseManager::Count() const
{
    std::lock_guard lock(FMutex);
    return int(FParseList.size());
}

TParseManager &ParseManager()
{
    // A function-local static is built on the first call, and the language makes that safe across
    // threads.
    static TParseManager manager;
    return manager;
}

void TParse_BaseReturn::DoParseData()
{
    TByteReader reader(FData);
    // An empty payload reads as code 0 rather than raising, and GetSucc then reports failure
    // because it needs 0x30.
    FReturnCode = reader.AtEnd() ? 0 : reader.ReadByte();
}

bool TParse_BaseReturn::GetSucc() const
{
    // The return code may have been read before a later field failed, so the code alone does not
    // prove success.
    return !ParseFailed() && FReturnCode == 0x30;
}
