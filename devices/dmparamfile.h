#pragma once
// The parameter values of a device window and what travels with them: the
// request batches they are read and written in, the check of one value
// against its definition, and the parameter file (".DPF").
//
// The parameter file is a text of Name=Value lines in the ANSI code page of
// the current language, without a byte-order mark:
//   DeviceType=IPC-DS
//   ModelName=QV-R10
//   25_CallWaitTime=60        (index, "_", the parameter's ParamNo)
// A value whose text is empty gets no line.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class TDeviceParamItem;

// One parameter value of a window.
struct TParamValueItem {
    QVariant FValue;  // an integer for integer parameters, else text
    const TDeviceParamItem *FParamItem = nullptr;
};
using TParamValueList = QList<TParamValueItem>;

// The value of that definition in the list, or a null variant.
QVariant FindParamValue(const TParamValueList &values, const TDeviceParamItem *param);

// Request batches over parameters of these lengths, as lists of positions
// in order. A batch closes with the parameter for which the batch's sum of
// length + 2 (this one included) plus its own length + 2 exceeds 32; the
// rest goes in a last batch.
QList<QList<int>> ParamBatches(const QList<int> &lengths);

// Empty when the definition takes the value, else why not: an integer
// outside its range or no number at all, a text with characters the
// current code page lacks or longer than the device holds in it.
// caption names the parameter in the text (its ParamNo when empty).
QString ParamValueProblem(const TDeviceParamItem &param, const QVariant &value, const QString &caption = {});

// ---- the parameter file

// Largest parameter file read; a longer file is no parameter file.
constexpr qint64 kMaxParamFileSize = 256 * 1024;

QStringList ParamFileLines(const QString &deviceType, const QString &modelName,
                           const TParamValueList &values);
// Raises (EConvertError) when the file cannot be written whole.
void WriteParamFile(const QString &fileName, const QStringList &lines);
// The file's lines; raises (EConvertError) when it is no regular file (a
// pipe would block the open), cannot be read or is larger than
// kMaxParamFileSize (the refusal names the file and why).
QStringList ReadParamFile(const QString &fileName);

// The value of the first line named name (without case), and whether one is.
QString ParamFileValue(const QStringList &lines, const QString &name, bool *found = nullptr);
// The line (from 1) that gives the parameter's value, 0 for none.
int ParamFileLine(const QStringList &lines, const TDeviceParamItem &param);

// The file's values for these definitions, every one checked before any is
// returned: the file must be for this device type and model (exact), and
// every present value must convert and fit its definition. Raises
// EConvertError with "Invalid parameter file!", the file's name (when
// given) and the reason otherwise (for values, each refused value's line and
// why). Definitions without a line give no value.
TParamValueList ParseParamFileValues(const QStringList &lines, const QString &deviceType,
                                     const QString &modelName,
                                     const std::vector<const TDeviceParamItem *> &params,
                                     const QString &fileName = QString());
// "Invalid parameter file!" and the reason, after the file's name when given.
QString ParamFileRefusal(const QString &fileName, const QString &reason);
