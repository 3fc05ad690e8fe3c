#pragma once
// Payload classes and their registry.
//
// One class derived from TBaseParse handles the payload of one command and
// direction: DoPackingData builds FData from the fields (frames the PC
// sends), DoParseData reads the fields back from FData (frames the PC
// receives). The registry maps a direction ('S' sent, 'R' received) and the
// command code plus sub code to the class, so the receive path decodes any
// frame without knowing the command sets.
//
// Writing a payload class:
//
//     class TParse_Foo : public TParseImpl<TParse_Foo> { ... };
//     class TParse_BarReply : public TParseImpl<TParse_BarReply, TParse_BaseReturn> { ... };
//
// TParseImpl gives the class its class reference and, on construction, its
// own FCode/FSubCode: those of the first registry key it was registered
// under (0/0 when it is not registered). DoParseData reads FData through a
// TByteReader only, so a short payload raises EParseError instead of reading
// past its end; the receive path then marks the payload failed.
//
// Registration: each command set has a registration routine that programs
// call once at start-up (static initialisers in a static library are not
// reliably linked in), e.g.
//
//     RegisterParse<TParse_Foo>('S', 0x20, 0x01);
//     RegisterParse<TParse_Foo>('R', 0x20, 0x01);
//
// Keys may repeat; a lookup finds the first, so the first registration wins.

#include "utils.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

class TBaseParse;

// A class reference: names one payload class and creates instances of it.
class TBaseParseClass {
public:
    using Factory = std::unique_ptr<TBaseParse> (*)();
    TBaseParseClass(const char *name, Factory factory) : FName(name), FFactory(factory) {}
    TBaseParseClass(const TBaseParseClass &) = delete;
    TBaseParseClass &operator=(const TBaseParseClass &) = delete;

    const char *Name() const { return FName; }
    std::unique_ptr<TBaseParse> Create() const { return FFactory(); }

private:
    const char *FName;
    Factory FFactory;
};

// The one class reference of T.
template <class T>
const TBaseParseClass *ParseClassOf()
{
    static const TBaseParseClass cls(typeid(T).name(),
                                     []() -> std::unique_ptr<TBaseParse> { return std::make_unique<T>(); });
    return &cls;
}

class TBaseParse {
public:
    TBaseParse() = default;
    virtual ~TBaseParse() = default;
    TBaseParse(const TBaseParse &) = delete;
    TBaseParse &operator=(const TBaseParse &) = delete;

    virtual const TBaseParseClass *ParseClass() const;
    // Read the fields from FData (received frames). May raise any
    // std::exception; EParseError for short or inconsistent payloads.
    virtual void DoParseData() {}
    // Build FData from the fields (frames the PC sends).
    virtual void DoPackingData() {}

    // Set when decoding raised for a short or inconsistent payload: the
    // fields are incomplete and must not be used as a record.
    bool ParseFailed() const { return FParseFailed; }
    const QString &ParseError() const { return FParseError; }
    void MarkParseFailed(const QString &reason);
    // Set when a field's value did not convert (bad digits, an invalid date
    // or time): the payload is still the answer, with the fields before
    // that one read and the rest at their initial values.
    bool ConversionStopped() const { return !FConversionError.isEmpty(); }
    const QString &ConversionError() const { return FConversionError; }
    void MarkConversionStopped(const QString &reason) { FConversionError = reason; }

    uint8_t FSubCode = 0;  // of the class's first registry key
    uint8_t FCode = 0;     // of the class's first registry key
    int FCmdID = 0;        // id of the frame a received payload was read from
    QString FDestIP;       // not filled by the protocol layer
    QString FSrcIP;        // not filled by the protocol layer
    ByteString FData;

protected:
    // FCode/FSubCode from the class's first registry key.
    void TakeOwnCode(const TBaseParseClass *cls);

private:
    bool FParseFailed = false;
    QString FParseError;
    QString FConversionError;
};

// Base of every concrete payload class (see the top of this file).
template <class Derived, class Base = TBaseParse>
class TParseImpl : public Base {
public:
    TParseImpl() { this->TakeOwnCode(ParseClassOf<Derived>()); }
    const TBaseParseClass *ParseClass() const override { return ParseClassOf<Derived>(); }
};

class TParseManager {
public:
    // Appends the key direction + BytesToHex(code) (code: command code and
    // sub code). A code that is not two bytes is a programming error and
    // raises std::invalid_argument.
    void AddParse(char transType, const ByteString &code, const TBaseParseClass *parse);
    void AddParse(char transType, uint8_t code, uint8_t subCode, const TBaseParseClass *parse);
    // The class of the first key equal to direction + code; nullptr if none.
    const TBaseParseClass *GetParse(char transType, const ByteString &code) const;
    const TBaseParseClass *GetParse(char transType, uint8_t code, uint8_t subCode) const;
    // Code and sub code of the class's first key; empty when unregistered.
    ByteString GetParseCode(const TBaseParseClass *parse) const;
    int Count() const;

private:
    // Registration normally ends before traffic starts, but a program may
    // register a command set late; the lock keeps the receive threads'
    // lookups safe then. It is never held while other locks are taken.
    mutable std::mutex FMutex;
    struct TEntry {
        char TransType;
        uint8_t Code;
        uint8_t SubCode;
        const TBaseParseClass *Class;
    };
    std::vector<TEntry> FParseList;  // in registration order: the first key wins
};

// The process-wide registry (created on first use).
TParseManager &ParseManager();

template <class T>
void RegisterParse(char transType, uint8_t code, uint8_t subCode)
{
    ParseManager().AddParse(transType, code, subCode, ParseClassOf<T>());
}

// The common reply payload whose first byte is a return code.
class TParse_BaseReturn : public TParseImpl<TParse_BaseReturn> {
public:
    void DoParseData() override;
    // True for return code 0x30 ("0") of a payload that decoded completely.
    bool GetSucc() const;

    int FReturnCode = 0;
};
