/*
 * Turns parameter values into Name=Value text and back, and decides which values a definition
 * accepts. Saving goes from ParamFileLines to WriteParamFile; loading goes from ReadParamFile to
 * ParseParamFileValues, which looks up the line of each definition and puts its value through
 * ParamValueProblem. Both directions use the code page of the language current at the call, so a
 * file saved under one language may read differently under another. ParamBatches is independent of
 * the file and groups positions for requests.
 */
#include "dmparamfile.h"

#include "deviceparam.h"
#include "devicemgr_strings.h"
#include "language.h"
#include "textfile.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr int kBatchLimit = 32;

QByteArray CurrentCharset()
{
    return Languages().AnsiCharset(CurrLanguageIndex());
}

QString ValueText(const TDeviceParamItem &param, const QVariant &value)
{
    // A null integer skips the conversion and becomes empty text, so ParamFileLines writes no line
    // for it instead of a number.
    if (param.FParamType == ptInteger && !value.isNull())
        return QString::number(ParamIntegerValue(value));
    return value.toString();
}

}  // namespace

QVariant FindParamValue(const TParamValueList &values, const TDeviceParamItem *param)
{
    // Definitions are matched by address, so a copy with the same ParamNo is not found. A stored
    // null value looks the same to the caller as a missing entry.
    for (const TParamValueItem &v : values)
        if (v.FParamItem == param)
            return v.FValue;
    return {};
}

QList<QList<int>> ParamBatches(const QList<int> &lengths)
{
    QList<QList<int>> batches;
    QList<int> batch;
    int size = 0;
    for (int i = 0; i < lengths.size(); ++i) {
        const int entry = lengths[i] + 2;
        batch << i;
        size += entry;
        // Tested after the parameter has joined, with its own entry standing in for the next one.
        // Lengths 10, 10, 10 give entries of 12: after the first 12 + 12 fits, after the second 24
        // + 12 = 36 closes the batch, so the result is {0, 1} and {2}.
        if (size + entry > kBatchLimit) {
            batches << batch;
            batch.clear();
            size = 0;
        }
    }
    if (!batch.isEmpty())
        batches << batch;
    return batches;
}

QString ParamValueProblem(const TDeviceParamItem &param, const QVariant &value, const QString &caption)
{
    const QString name = caption.isEmpty() ? param.FParamNo : caption;
    switch (param.FParamType) {
    case ptInteger:
        // CheckValueRange raises on a value that is no number; catching it here turns that into a
        // reason like the others, so ParseParamFileValues can go on collecting.
        try {
            return param.CheckValueRange(value, 0, name);
        } catch (const EConvertError &) {
            return QStringLiteral("%1: '%2' is no number").arg(name, value.toString());
        }
    case ptChar: {
        const QString text = value.toString();
        const QByteArray bytes = UnicodeToAnsi(text, CurrentCharset());
        // A character the code page lacks would reach the device as another.
        if (AnsiToUnicode(bytes, CurrentCharset()) != text)
            return QStringLiteral("%1: the text holds characters the device cannot store").arg(name);
        // The limit counts encoded bytes, not characters: where a character takes two bytes, five
        // of them need 10 and do not fit a length of 8.
        if (bytes.size() > param.FParamLen)
            return QStringLiteral("%1: the text is longer than %2 characters").arg(name).arg(param.FParamLen);
        return {};
    }
    default:
        return {};
    }
}

// ---- the parameter file ----------------------------------------------------------

namespace {
QString ParamFileName(const TDeviceParamItem &p)
{
    return QString::number(p.FParamIndex) + QLatin1Char('_') + p.FParamNo;
}

// Counts from 1 so that 0 can mean "none". Lines without "=" are passed over but still counted,
// and of repeated names the first wins. Names are not trimmed, so a blank before "=" prevents a
// match.
int LineOf(const QStringList &lines, const QString &name)
{
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && lines[i].left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}
}  // namespace

QStringList ParamFileLines(const QString &deviceType, const QString &modelName, const TParamValueList &values)
{
    QStringList lines;
    // A Name=Value list drops an entry whose value is empty.
    auto add = [&lines](const QString &name, const QString &value) {
        if (!value.isEmpty())
            lines << name + QLatin1Char('=') + value;
    };
    add(QStringLiteral("DeviceType"), deviceType);
    add(QStringLiteral("ModelName"), modelName);
    for (const TParamValueItem &v : values) {
        if (!v.FParamItem)
            continue;
        const TDeviceParamItem &p = *v.FParamItem;
        add(ParamFileName(p), ValueText(p, v.FValue));
    }
    return lines;
}

void WriteParamFile(const QString &fileName, const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file of
    // that name intact. Without the Text flag the "\r\n" above is written unchanged on every
    // platform.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(UnicodeToAnsi(text, CurrentCharset())) < 0 ||
        !file.commit())
        throw EConvertError(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
}

QString ParamFileRefusal(const QString &fileName, const QString &reason)
{
    return DMText_InvalidParamFile + QLatin1Char('\n') +
           (fileName.isEmpty() ? reason : QStringLiteral("%1: %2").arg(fileName, reason));
}

QStringList ReadParamFile(const QString &fileName)
{
    if (const QString why = NoRegularFileReason(fileName); !why.isEmpty())
        throw EConvertError(QStringLiteral("%1: %2").arg(fileName, why).toStdString());
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EConvertError(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
    const auto tooLarge = [&fileName] {
        return EConvertError(ParamFileRefusal(fileName, DMText_ParamFileTooLarge).toStdString());
    };
    if (file.size() > kMaxParamFileSize)
        throw tooLarge();
    // The file may have grown since it was looked at.
    const QByteArray bytes = file.read(kMaxParamFileSize + 1);
    // The read asks for one byte more than allowed, 262145, which tells a file that is too large
    // from one of exactly 262144.
    if (bytes.size() > kMaxParamFileSize)
        throw tooLarge();
    return SplitTextLines(AnsiToUnicode(bytes, CurrentCharset()));
}

QString ParamFileValue(const QStringList &lines, const QString &name, bool *found)
{
    const int line = LineOf(lines, name);
    if (found)
        *found = line > 0;
    // Cuts at the first "=" only, so a value may contain the sign itself: "A=b=c" gives "b=c". The
    // found flag separates an empty value from a missing line.
    return line > 0 ? lines[line - 1].mid(lines[line - 1].indexOf(QLatin1Char('=')) + 1) : QString();
}

int ParamFileLine(const QStringList &lines, const TDeviceParamItem &param)
{
    return LineOf(lines, ParamFileName(param));
}

TParamValueList ParseParamFileValues(const QStringList &lines, const QString &deviceType,
                                     const QString &modelName,
                                     const std::vector<const TDeviceParamItem *> &params,
                                     const QString &fileName)
{
    const QString fileType = ParamFileValue(lines, QStringLiteral("DeviceType")),
                  fileModel = ParamFileValue(lines, QStringLiteral("ModelName"));
    // A missing header line reads as empty text and is refused like a wrong one, unless the caller
    // expects empty text there.
    if (fileType != deviceType || fileModel != modelName)
        throw EConvertError(
            ParamFileRefusal(fileName, QStringLiteral("%1 DeviceType=%2, ModelName=%3")
                                           .arg(DMText_ParamFileOtherDevice, fileType, fileModel))
                .toStdString());
    TParamValueList values;
    QStringList problems;
    for (const TDeviceParamItem *p : params) {
        if (!p)
            continue;
        bool found = false;
        const QString text = ParamFileValue(lines, ParamFileName(*p), &found);
        if (!found)
            continue;
        const QString line = QStringLiteral("line %1: ").arg(ParamFileLine(lines, *p));
        QVariant value = text;
        // Integers may have blanks around them, so " 60" becomes 60; other types keep the text
        // exactly as it stands after the "=".
        if (p->FParamType == ptInteger) {
            bool ok = false;
            const qint64 n = text.trimmed().toLongLong(&ok);
            if (!ok) {
                problems << line + QStringLiteral("%1: '%2' is no number").arg(p->FParamNo, text);
                continue;
            }
            value = n;
        }
        const QString why = ParamValueProblem(*p, value);
        if (!why.isEmpty()) {
            problems << line + why;
            continue;
        }
        values << TParamValueItem{value, p};
    }
    // Raised only after the loop, so one message lists every refused value and the caller never
    // receives a partial list.
    if (!problems.isEmpty())
        throw EConvertError(ParamFileRefusal(fileName, problems.join(QLatin1Char('\n'))).toStdString());
    return values;
}
