// Language files: the first input byte picks the file's language (its
// extension names the code page of a file without a byte-order mark), the
// rest is the file. Every key of the loaded file is found, with the value
// of its first line; a refused file leaves the table as it was.

#include "fuzzqt.h"
#include "fuzztempdir.h"
#include "language.h"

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
    if (size < 1)
        return 0;
    const QString code = Languages().Code(data[0] % Languages().Count());
    const QString fileName = FuzzTempDir() + QStringLiteral("/Quorvin.") + code;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(FuzzBytes(data + 1, size - 1));
    }
    // A file that is no language file is refused whole: the table keeps
    // what it held.
    const QStringList before = LanguageTable().Lines();
    if (!LoadLanguageFile(fileName)) {
        if (LanguageTable().Lines() != before)
            std::abort();
        return 0;
    }
    const QStringList &lines = LanguageTable().Lines();
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        QString value;
        if (!LanguageTable().Find(key, &value))
            std::abort();
        for (const QString &first : lines) {
            if (first.indexOf(u'=') >= 0 &&
                first.left(first.indexOf(u'=')).toCaseFolded() == key.toCaseFolded()) {
                if (value != first.mid(first.indexOf(u'=') + 1))
                    std::abort();
                break;
            }
        }
        // The display names taken from the file never empty a name.
        for (int i = 0; i < Languages().Count(); ++i)
            if (Languages().DisplayName(i).isEmpty())
                std::abort();
    }
    return 0;
}
