// The project file (".DAF"): whatever the bytes hold, the reader either
// refuses them with its error or gives a project whose every device has a
// record key of its own, and nothing else leaves it.

#include "dbconnection.h"
#include "dmprojectfile.h"
#include "fuzzqt.h"
#include "utils.h"

#include <QSet>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

namespace {

void TakeKey(QSet<QString> &keys, const TDeviceItem &d)
{
    if (d.FDeviceID.isEmpty() || keys.contains(d.FDeviceID))
        std::abort();
    keys.insert(d.FDeviceID);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each input starts the record keys again, so a long run never uses
    // them up.
    SetMasterKey(1);
    TDAFProject project;
    try {
        project = ParseProjectFile(FuzzBytes(data, size), QStringLiteral("fuzz.DAF"));
    } catch (const EProjectFileError &) {
        return 0;
    } catch (const EConvertError &) {
        return 0;
    }
    QSet<QString> keys;
    for (const TDAFNetNode &n : project.Nodes) {
        TakeKey(keys, n.Item);
        for (const auto *group : {&n.DSs, &n.IMs, &n.Others})
            for (const TDAFDevice &d : *group) {
                TakeKey(keys, d.Item);
                for (const TDAFDevice &s : d.Subs)
                    TakeKey(keys, s.Item);
            }
        for (const TDAFButton &b : n.Buttons)
            (void)b.IP.size();
    }
    return 0;
}
