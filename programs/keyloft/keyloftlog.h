#pragma once
// The logging category of the access-control program.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKeyloft)
