#pragma once
// The services the program's windows work with: the device model's
// database work, the parameter tables, the command sender and the
// transport under it. The program runs on its process-wide objects; a test
// points the windows at its own for a while with TDMServicesScope.

class TDM_BizObject;
class TDMCmdSender;
class TDeviceParamTableManager;
class TUDPCmdTransfer;

struct TDMServices {
    // Null members stand for the process-wide objects; the parameter tables
    // default to those of the business object in use.
    TDM_BizObject *Biz = nullptr;
    TDMCmdSender *Sender = nullptr;
    TUDPCmdTransfer *Transfer = nullptr;
    TDeviceParamTableManager *Params = nullptr;
};

TDM_BizObject &DMBiz();
TDMCmdSender &DMSender();
TUDPCmdTransfer &DMTransfer();
TDeviceParamTableManager &DMParams();

class TDMServicesScope {
public:
    explicit TDMServicesScope(const TDMServices &services);
    ~TDMServicesScope();
    TDMServicesScope(const TDMServicesScope &) = delete;
    TDMServicesScope &operator=(const TDMServicesScope &) = delete;

private:
    TDMServices FPrevious;
};
