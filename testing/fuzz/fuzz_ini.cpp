// "Quorvin.ini" and its kind: whatever the file holds, it loads, every name
// reads, and one setting written and saved reads back with every other line
// as it was.

#include "fuzzqt.h"
#include "fuzztempdir.h"
#include "quorvinini.h"

#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    FuzzTempDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fileName = FuzzTempDir() + QStringLiteral("/Quorvin.ini");
    const QString savedName = FuzzTempDir() + QStringLiteral("/saved.ini");
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(FuzzBytes(data, size));
    }
    TNameValueFile ini;
    if (!ini.Load(fileName, "CP1252"))
        std::abort();
    for (const QString &line : ini.Lines()) {
        const QString name = line.section(u'=', 0, 0);
        (void)ini.ReadString(name);
        (void)ini.ReadInteger(name);
        (void)ini.ReadBool(name);
    }

    ini.WriteString(QStringLiteral("Language"), QStringLiteral("DEU"));
    if (!ini.Save(savedName))
        std::abort();
    TNameValueFile saved;
    if (!saved.Load(savedName, "CP1252"))
        std::abort();
    if (saved.ReadString(QStringLiteral("Language")) != QStringLiteral("DEU"))
        std::abort();
    if (saved.Lines() != ini.Lines())
        std::abort();
    return 0;
}
