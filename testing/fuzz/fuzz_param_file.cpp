// The parameter file (".DPF"): whatever the file holds, reading it and
// taking its values for a set of definitions either refuses it with its
// error or gives values that each fit their definition; those values
// written as the windows write them read back the same.

#include "deviceparam.h"
#include "dmparamfile.h"
#include "fuzzqt.h"
#include "fuzztempdir.h"
#include "language.h"
#include "textfile.h"
#include "utils.h"

#include <QFile>

#include <cstdlib>
#include <memory>

namespace {

const QString kDeviceType = QStringLiteral("IPC-DS");
const QString kModel = QStringLiteral("QV-R10");

// Definitions of every kind the windows register: integers with and
// without a range, texts, a read-only date.
std::vector<std::unique_ptr<TDeviceParamItem>> &Definitions()
{
    static std::vector<std::unique_ptr<TDeviceParamItem>> defs = [] {
        std::vector<std::unique_ptr<TDeviceParamItem>> out;
        auto add = [&out](int index, const char *no, TParamType type, int len, QVariant min = {},
                          QVariant max = {}) {
            auto p = std::make_unique<TDeviceParamItem>();
            p->FParamIndex = index;
            p->FParamNo = QLatin1String(no);
            p->FParamType = type;
            p->FParamLen = len;
            p->FHasRange = min.isValid();
            p->FMinValue = min;
            p->FMaxValue = max;
            p->FDefaultValue = type == ptInteger ? QVariant(0) : QVariant(QString());
            out.push_back(std::move(p));
        };
        add(75, "CallWaitTime", ptInteger, 2, 10, 600);
        add(60, "CallPriority_GlToDS", ptInteger, 1, 1, 8);
        add(26, "IPSeg", ptInteger, 1);
        add(84, "CallCount", ptInteger, 4);
        add(13, "ProjectName", ptChar, 14);
        add(8, "ProductionDate", ptDate, 3);
        return out;
    }();
    return defs;
}

std::vector<const TDeviceParamItem *> Params()
{
    std::vector<const TDeviceParamItem *> out;
    for (const auto &p : Definitions())
        out.push_back(p.get());
    return out;
}

void WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    FuzzTempDir();
    Definitions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fileName = FuzzTempDir() + QStringLiteral("/fuzz.DPF");
    WriteBytes(fileName, FuzzBytes(data, size));
    TParamValueList values;
    try {
        const QStringList lines = ReadParamFile(fileName);
        for (const QString &line : lines)
            (void)ParamFileValue(lines, line.section(u'=', 0, 0));
        values = ParseParamFileValues(lines, kDeviceType, kModel, Params());
    } catch (const EConvertError &) {
        return 0;
    }
    for (const TParamValueItem &v : values)
        if (!v.FParamItem || !ParamValueProblem(*v.FParamItem, v.FValue).isEmpty())
            std::abort();

    // Written and read back the way the windows do, in the language's code
    // page, without the file in between (a committed save is slow).
    const QByteArray charset = Languages().AnsiCharset(CurrLanguageIndex());
    const QString text = ParamFileLines(kDeviceType, kModel, values).join(QStringLiteral("\r\n"));
    TParamValueList again;
    try {
        again = ParseParamFileValues(SplitTextLines(AnsiToUnicode(UnicodeToAnsi(text, charset), charset)),
                                     kDeviceType, kModel, Params());
    } catch (const EConvertError &) {
        std::abort();  // what was taken must read back
    }
    // A text value that is empty (or only blanks at the end of a line) gets
    // no line, so compare by definition over what the written file holds.
    for (const TParamValueItem &v : again)
        if (FindParamValue(values, v.FParamItem) != v.FValue)
            std::abort();
    for (const TParamValueItem &v : values)
        if (!v.FValue.toString().isEmpty() && FindParamValue(again, v.FParamItem) != v.FValue)
            std::abort();
    return 0;
}
